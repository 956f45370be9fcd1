#include "DateTimePicker.h"

#include <QDateEdit>
#include <QEvent>
#include <QRegularExpression>

namespace ui {

namespace {

// One Tab stop for the whole date: Tab leaves the field, its sections are reached with the
// arrow keys.
class DateEdit : public QDateEdit {
protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* owner) : TWinControl(owner)
{
    auto* edit = new DateEdit;
    edit->setCalendarPopup(true);
    edit->setMinimumDate(QDate(1, 1, 1));
    edit->setMaximumDate(QDate(9999, 12, 31));
    edit->installEventFilter(this);
    SetWidget(edit);
    ApplyLocale();
}

void TDateTimePicker::ApplyLocale()
{
    auto* edit = static_cast<QDateEdit*>(Widget());
    const rtl::FormatSettings& f = rtl::Formats();
    edit->setLocale(f.locale);
    edit->setDisplayFormat(DateFieldFormat(f.longDateFormat));
}

QString DateFieldFormat(const QString& longDateFormat)
{
    // The weekday would not fit the field; the date itself stays in the locale's long form.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,.]?\\s*d{4}"));
    QString format = longDateFormat;
    format.remove(weekday);
    return format.trimmed();
}

bool TDateTimePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Widget() && event->type() == QEvent::LocaleChange)
        ApplyLocale();
    return TWinControl::eventFilter(watched, event);
}

rtl::TDateTime TDateTimePicker::Date() const
{
    return rtl::DateOf(static_cast<QDateEdit*>(Widget())->date());
}

void TDateTimePicker::SetDate(rtl::TDateTime value)
{
    static_cast<QDateEdit*>(Widget())->setDate(rtl::ToQDate(value));
}

}  // namespace ui
