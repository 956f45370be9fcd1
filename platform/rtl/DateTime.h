#pragma once

#include <QDate>
#include <QString>

namespace rtl {

// A calendar date and time of day: whole days since 30 December 1899, the fraction being the
// time of day. Adding n to it moves it by n calendar days.
using TDateTime = double;

TDateTime DateOf(const QDate& date);
// The calendar date of a value; throws EConvertError outside the years 1 to 9999.
QDate ToQDate(TDateTime value);
// Today's local calendar date, with no time of day.
TDateTime Date();

// The locale settings the program formats with: read from the system at start and again when
// the system announces a change of its locale.
struct FormatSettings {
    QLocale locale;
    QString shortDateFormat;
    QString longDateFormat;
    QChar decimalSeparator;
};
const FormatSettings& Formats();
void ReloadFormats();

// The date in the short date format of the user's locale, calendar date only.
QString DateToStr(TDateTime value);

}  // namespace rtl
