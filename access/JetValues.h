#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Values as an Access (Jet) file stores them, turned into what the program keeps.
namespace accessdb {

// A Jet 4 text: UTF-16LE, or "compressed" when it starts with FF FE: then single bytes stand
// for the characters U+0001..U+00FF and a zero byte switches between one and two bytes a
// character.
QString DecodeJet4Text(const QByteArray& stored);

// A date as Access stores it: days since 30 December 1899, the fraction being the time of day.
// The day is the whole part and the time the fraction's absolute value, so before that day the
// days count back while the time still counts forward from midnight (-1.25 is 29 December
// 1899, 06:00; -0.5 is 30 December 1899, 12:00). A time that rounds up to midnight is the start
// of the next day. Returns the text the program keeps, "YYYY-MM-DD", with " HH:MM:SS" (and
// ".zzz") when a time of day is stored; an empty text when the value is no date of the years
// 100..9999.
QString DateTextOfDays(double days);

// The day count of a date text made by DateTextOfDays; used to check it both ways.
bool DaysOfDateText(const QString& text, double* days);

// A currency value, a whole number of ten-thousandths, as its exact decimal text with four
// decimals: "-1234.5600".
QString CurrencyText(qint64 tenThousandths);

// A decimal value as Jet 4 stores it (a sign byte, then a 96..128-bit whole number as four
// 32-bit little-endian words, the most significant first) as its exact decimal text with
// `scale` decimals; an empty text when the bytes are not 17.
QString DecimalText(const QByteArray& stored, int scale);

// A replication id as Access shows it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
QString GuidText(const QByteArray& stored);

// A single-precision value as the shortest decimal that reads back as the same float, so
// that 0.1 stays 0.1 rather than 0.100000001490116.
double WidenSingle(float value);

}  // namespace accessdb
