/*
 * Converts between QDate and day counts from 30 December 1899, and formats dates with locale
 * settings. The settings are read from the system on first use and replaced by ReloadFormats.
 */
#include "DateTime.h"

#include "Exception.h"

#include <QLocale>
#include <cmath>

namespace rtl {

namespace {

const QDate kEpoch(1899, 12, 30);

FormatSettings ReadSystemFormats()
{
    FormatSettings f;
    f.locale = QLocale::system();
    f.shortDateFormat = f.locale.dateFormat(QLocale::ShortFormat);
    f.longDateFormat = f.locale.dateFormat(QLocale::LongFormat);
    f.decimalSeparator = f.locale.decimalPoint().at(0);
    return f;
}

FormatSettings& Settings()
{
    // Built on first call. ReloadFormats assigns over this same object, so references returned by
    // Formats() stay valid and see the new values.
    static FormatSettings settings = ReadSystemFormats();
    return settings;
}

}  // namespace

TDateTime DateOf(const QDate& date)
{
    return static_cast<TDateTime>(kEpoch.daysTo(date));
}

QDate ToQDate(TDateTime value)
{
    // floor drops the time of day and rounds negative values down, so -0.5 maps to day -1, 29
    // December 1899.
    const double days = std::floor(value);
    // QDate holds far more than the years 1 to 9999; the program shows only those.
    static const double first = DateOf(QDate(1, 1, 1));
    static const double last = DateOf(QDate(9999, 12, 31));
    // A NaN or infinity also fails here, before any cast to an integer day count.
    if (!std::isfinite(days) || days < first || days > last)
        throw EConvertError(QStringLiteral("Date is out of the range 01.01.0001 to 31.12.9999"));
    return kEpoch.addDays(static_cast<qint64>(days));
}

TDateTime Date()
{
    return DateOf(QDate::currentDate());
}

const FormatSettings& Formats()
{
    return Settings();
}

void ReloadFormats()
{
    Settings() = ReadSystemFormats();
}

QString DateToStr(TDateTime value)
{
    const FormatSettings& f = Formats();
    return f.locale.toString(ToQDate(value), f.shortDateFormat);
}

}  // namespace rtl
