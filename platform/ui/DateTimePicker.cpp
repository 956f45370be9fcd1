#include "DateTimePicker.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QRegularExpression>

namespace ui {

namespace {

// One Tab stop for the whole date: Tab leaves the field, its sections are reached with the
// arrow keys.
class PickerEdit : public CalendarDateEdit {
protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

}  // namespace

CalendarDateEdit::CalendarDateEdit(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
}

void CalendarDateEdit::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_F4 && mods == Qt::NoModifier)
        || ((key == Qt::Key_Down || key == Qt::Key_Up) && mods == Qt::AltModifier)) {
        OpenCalendar();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void CalendarDateEdit::OpenCalendar()
{
    if (!calendarPopup() || isReadOnly() || !isEnabled())
        return;
    // The calendar opens as a press on the field's arrow opens it; Qt offers no other way.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QPointF at = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QDateEdit::mousePressEvent(&press);
}

TDateTimePicker::TDateTimePicker(TComponent* owner) : TWinControl(owner)
{
    auto* edit = new PickerEdit;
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
