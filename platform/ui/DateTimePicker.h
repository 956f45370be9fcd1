#pragma once

#include "Controls.h"
#include "rtl/DateTime.h"

#include <QDateEdit>

namespace ui {

// A date box whose calendar opens from the keyboard as a drop-down list does: F4, or Alt with
// Down or Up (which would otherwise step the date).
class CalendarDateEdit : public QDateEdit {
public:
    explicit CalendarDateEdit(QWidget* parent = nullptr);
    void OpenCalendar();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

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
