#pragma once

#include "Controls.h"
#include "rtl/DateTime.h"

namespace ui {

// A date-only field with a drop-down calendar, showing its date in the locale's long date
// format and language. It is one Tab stop; the arrow keys move between its sections.
class TDateTimePicker : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(double Date READ Date WRITE SetDate)

public:
    explicit TDateTimePicker(TComponent* owner = nullptr);

    rtl::TDateTime Date() const;
    void SetDate(rtl::TDateTime value);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ApplyLocale();
};

// The date field's display format: the locale's long date format without the weekday.
QString DateFieldFormat(const QString& longDateFormat);

}  // namespace ui
