#include "JetValues.h"

#include <QDate>
#include <QTime>
#include <charconv>
#include <cmath>

namespace accessdb {

namespace {

// 30 December 1899, day 0 of the count.
const qint64 DayZero = QDate(1899, 12, 30).toJulianDay();
const qint64 FirstDay = QDate(100, 1, 1).toJulianDay() - DayZero;
const qint64 LastDay = QDate(9999, 12, 31).toJulianDay() - DayZero;
constexpr qint64 MsPerDay = 24 * 60 * 60 * 1000;

}  // namespace

QString DecodeJet4Text(const QByteArray& stored)
{
    const auto* bytes = reinterpret_cast<const uchar*>(stored.constData());
    const qsizetype size = stored.size();
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
        QString text(size / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i + 1 < size; i += 2)
            text[i / 2] = QChar(char16_t(bytes[i] | (bytes[i + 1] << 8)));
        return text;
    }
    QString text;
    text.reserve(size);
    bool compressed = true;
    qsizetype i = 2;
    while (i < size) {
        if (bytes[i] == 0) {
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            text.append(QChar(char16_t(bytes[i])));
            ++i;
        } else if (i + 1 < size) {
            text.append(QChar(char16_t(bytes[i] | (bytes[i + 1] << 8))));
            i += 2;
        } else {
            break;
        }
    }
    return text;
}

QString DateTextOfDays(double days)
{
    if (!std::isfinite(days))
        return QString();
    double whole = std::trunc(days);
    // Milliseconds of the day, rounded; a day that rounds up to midnight is the next day.
    qint64 ms = std::llround(std::fabs(days - whole) * double(MsPerDay));
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        whole += 1;
    }
    if (whole < double(FirstDay) || whole > double(LastDay))
        return QString();
    const QDate date = QDate::fromJulianDay(qint64(whole) + DayZero);
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'));
    if (ms == 0)
        return text;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    text += time.toString(time.msec() ? QStringLiteral(" HH:mm:ss.zzz") : QStringLiteral(" HH:mm:ss"));
    return text;
}

bool DaysOfDateText(const QString& text, double* days)
{
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (!date.isValid() || (text.size() > 10 && text[10] != u' '))
        return false;
    int ms = 0;
    if (text.size() > 10) {
        const QString clock = text.mid(11);
        const QTime time = QTime::fromString(clock, clock.size() > 8 ? QStringLiteral("HH:mm:ss.zzz")
                                                                      : QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            return false;
        ms = time.msecsSinceStartOfDay();
    }
    const qint64 whole = date.toJulianDay() - DayZero;
    const double fraction = double(ms) / double(MsPerDay);
    *days = whole < 0 ? double(whole) - fraction : double(whole) + fraction;
    return true;
}

namespace {

// A whole number with `scale` of its last digits after the decimal point.
QString WithScale(bool negative, QString digits, int scale)
{
    if (digits.size() <= scale)
        digits = QString(scale + 1 - digits.size(), u'0') + digits;
    if (scale > 0)
        digits.insert(digits.size() - scale, u'.');
    const bool zero = digits.count(u'0') + (scale > 0 ? 1 : 0) == digits.size();
    return negative && !zero ? u'-' + digits : digits;
}

}  // namespace

QString CurrencyText(qint64 tenThousandths)
{
    const bool negative = tenThousandths < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(tenThousandths) : quint64(tenThousandths);
    return WithScale(negative, QString::number(magnitude), 4);
}

QString DecimalText(const QByteArray& stored, int scale)
{
    if (stored.size() != 17)
        return QString();
    const auto* b = reinterpret_cast<const uchar*>(stored.constData());
    unsigned __int128 value = 0;
    for (int word = 0; word < 4; ++word)
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | b[1 + 4 * word + i];
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return WithScale(b[0] & 0x80, digits, qBound(0, scale, 28));
}

QString GuidText(const QByteArray& stored)
{
    if (stored.size() != 16)
        return QString();
    const auto* b = reinterpret_cast<const uchar*>(stored.constData());
    auto hex = [b](std::initializer_list<int> order) {
        QString part;
        for (int i : order)
            part += QStringLiteral("%1").arg(b[i], 2, 16, QLatin1Char('0')).toUpper();
        return part;
    };
    // The first three groups are little-endian numbers, the last two plain bytes.
    return u'{' + hex({3, 2, 1, 0}) + u'-' + hex({5, 4}) + u'-' + hex({7, 6}) + u'-' + hex({8, 9}) + u'-'
           + hex({10, 11, 12, 13, 14, 15}) + u'}';
}

double WidenSingle(float value)
{
    if (!std::isfinite(value))
        return double(value);
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double wide = 0;
    std::from_chars(buffer, written.ptr, wide);
    return wide;
}

}  // namespace accessdb
