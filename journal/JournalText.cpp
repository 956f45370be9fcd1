#include "JournalText.h"

#include <QRegularExpression>

namespace journal {

namespace {

// "YYYY-MM-DD" exactly, as the program writes: read without a pattern, for the million rows
// read when the list of items due is made anew.
bool PlainIso(const QString& text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

int Digits(const QString& text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return value;
}

}  // namespace

QDate ReadDate(const QString& text)
{
    if (PlainIso(text))
        return QDate(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
    // A time after the date, as other programs write a date and time, is left out; the day
    // is the date of the text as written, whatever zone it names.
    static const QRegularExpression form(QStringLiteral(
        R"(^(?:(\d{4})([-/.])(\d{1,2})\2(\d{1,2})|(\d{1,2})\.(\d{1,2})\.(\d{4}))(?:[T ]\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    if (m.capturedLength(1) > 0)
        return QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    return QDate(m.captured(7).toInt(), m.captured(6).toInt(), m.captured(5).toInt());
}

QString SortDay(const QString& dateText)
{
    const QDate date = ReadDate(dateText);
    const QString day = date.isValid() ? date.toString(Qt::ISODate) : QStringLiteral("");
    return day == dateText ? QString() : day;
}

QString Folded(const QString& text)
{
    return text.simplified().toCaseFolded().replace(QChar(0x0451), QChar(0x0435));
}

QString ItemKey(const QString& customer, const QString& kind, const QString& number)
{
    // A separator no typed text holds.
    return Folded(customer) + QChar(0x1F) + Folded(kind) + QChar(0x1F) + Folded(number);
}

}  // namespace journal
