/*
 * Converts between the values a column stores and the text that bound controls show and edit.
 * TField reads and writes through its owning TDataSet by column index. DisplayTextOf turns a
 * stored value into text, choosing by the value's QVariant type and the column's declared kind.
 * ParseText goes the other way: it checks the text and produces the stored form, which is a
 * qint64, a double, ISO date text or the text itself. SetText passes ParseText's result to
 * SetValue, which checks CanModify first, and IsValidChar filters keystrokes by the same kinds,
 * using the decimal separator and short date format from rtl::Formats.
 */
#include "Field.h"

#include "DataSet.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"

namespace db {

namespace {

// Dates are kept in the file as ISO text; a number is a day count.
QDate DateOfValue(const QVariant& value)
{
    // Only the first ten characters are parsed as yyyy-MM-dd, so text that carries a time after
    // the date still yields the date.
    if (value.typeId() == QMetaType::QString)
        return QDate::fromString(value.toString().left(10), Qt::ISODate);
    // A number is handed to rtl::ToQDate. One it cannot convert throws, and that becomes an
    // invalid date, so DisplayTextOf falls back to the raw value.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong) {
        try {
            return rtl::ToQDate(value.toDouble());
        } catch (const rtl::Exception&) {
            return QDate();
        }
    }
    return QDate();
}

}  // namespace

QString FloatToText(double value)
{
    // The 'g' form with 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
    // QString::number always writes '.', which is swapped for the locale's separator below.
    QString text = QString::number(value, 'g', 15);
    const QChar separator = rtl::Formats().decimalSeparator;
    if (separator != u'.')
        text.replace(u'.', separator);
    return text;
}

TField::TField(TDataSet* dataSet, int index, const ColumnInfo& column)
    : dataSet_(dataSet), index_(index), column_(column)
{
}

bool TField::CanModify() const
{
    // All three must hold: the field is not marked read-only, the column is not numbered by the
    // engine, and the data set accepts changes.
    return !readOnly_ && !column_.autoIncrement && dataSet_->CanModify();
}

QVariant TField::Value() const
{
    return dataSet_->FieldValue(index_);
}

QVariant TField::ValueAt(int row) const
{
    return dataSet_->FieldValueAt(row, index_);
}

void TField::SetValue(const QVariant& value)
{
    // Checking here makes SetText refuse too, because it ends in this call.
    if (!CanModify())
        throw rtl::EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(FieldName()));
    dataSet_->SetFieldValue(this, value);
}

void TField::SetText(const QString& text)
{
    SetValue(ParseText(text));
}

QString TField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    // Kind is chosen by the stored value's type first. For an ftDate column, numbers and text
    // break out of the switch to the date branch below. Integers in an ftBoolean column print as
    // True or False.
    switch (value.typeId()) {
    case QMetaType::LongLong:
        if (column_.type == ftBoolean)
            return value.toLongLong() ? QStringLiteral("True") : QStringLiteral("False");
        if (column_.type == ftDate)
            break;
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        if (column_.type == ftDate)
            break;
        return FloatToText(value.toDouble());
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    default:
        if (column_.type != ftDate)
            return value.toString();
    }
    // Only ftDate columns get here. A value that is not a readable date shows as its raw text
    // rather than as nothing.
    const QDate date = DateOfValue(value);
    if (!date.isValid())
        return value.toString();
    return rtl::Formats().locale.toString(date, rtl::Formats().shortDateFormat);
}

QVariant TField::ParseText(const QString& text) const
{
    const QString trimmed = text.trimmed();
    switch (column_.type) {
    case ftString:
    case ftOther:
        // The length is checked on the untrimmed text, which is also what is stored, so a text
        // field keeps its spaces and an empty text stays empty rather than null. A size of 0 means
        // no limit.
        if (column_.size > 0 && text.size() > column_.size)
            throw rtl::EDatabaseError(QStringLiteral("Текст длиннее, чем допускает поле '%1': не более %2 символов")
                                          .arg(FieldName()).arg(column_.size));
        return text;
    case ftInteger: {
        // For every kind but text, an empty or blank entry means null.
        if (trimmed.isEmpty())
            return QVariant();
        bool ok = false;
        const qint64 v = trimmed.toLongLong(&ok);
        if (!ok)
            throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return v;
    }
    case ftFloat: {
        if (trimmed.isEmpty())
            return QVariant();
        QString c = trimmed;
        c.replace(rtl::Formats().decimalSeparator, u'.');
        bool ok = false;
        const double v = c.toDouble(&ok);
        if (!ok)
            throw rtl::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return v;
    }
    case ftDate: {
        if (trimmed.isEmpty())
            return QVariant();
        // The locale's short format is tried first and ISO second. The result is stored as ISO
        // text, the form DateOfValue reads back.
        QDate d = rtl::Formats().locale.toDate(trimmed, rtl::Formats().shortDateFormat);
        if (!d.isValid())
            d = QDate::fromString(trimmed, Qt::ISODate);
        if (!d.isValid())
            throw rtl::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
        return d.toString(Qt::ISODate);
    }
    case ftBoolean: {
        if (trimmed.isEmpty())
            return QVariant();
        const QString w = trimmed.toLower();
        // Words are compared lower-cased, in English or Russian, or as digits. They are stored as
        // qint64 1 or 0, the form DisplayTextOf shows as True or False.
        if (w == QLatin1String("true") || w == QLatin1String("1") || w == QStringLiteral("да"))
            return qint64(1);
        if (w == QLatin1String("false") || w == QLatin1String("0") || w == QStringLiteral("нет"))
            return qint64(0);
        throw rtl::EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    }
    }
    // Reached only for a kind value outside the enumeration; the text is kept as typed.
    return text;
}

bool TField::IsValidChar(QChar c) const
{
    switch (column_.type) {
    case ftInteger:
        // Only single characters are filtered; where signs may stand is left to ParseText.
        return c.isDigit() || c == u'+' || c == u'-';
    case ftFloat:
        return c.isDigit() || c == u'+' || c == u'-' || c == u'e' || c == u'E' || c == u'.'
            || c == rtl::Formats().decimalSeparator;
    case ftDate:
        // Any printable character that is neither a letter nor a space passes, so each locale's
        // date separator ('.', '/', '-') can be typed.
        return c.isDigit() || (c.isPrint() && !c.isLetter() && !c.isSpace());
    default:
        return true;
    }
}

}  // namespace db
