/*
 * Declares the three tables of protocol numbering and works the yearly counter. Each declaration
 * is built once, on its first call, and later calls get the same object. NextProtocolNumber only
 * reads the counter, so a number can be printed in advance. TakeProtocolNumber makes the counter
 * table when it is missing and raises the counter in one upsert, then checks the result against
 * the printed number. ProtocolPrefix turns typed text into a search prefix.
 */
#include "ProtocolNumbers.h"

#include "db/SqliteFile.h"
#include "history/History.h"
#include "rtl/Exception.h"

namespace paperwork {

const db::TableDeclaration& ProtocolCounterTable()
{
    // The lambda runs only on the first call; every later call returns this same static
    // declaration.
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kProtocolCounterTable;
        // The year is given, never numbered by the engine.
        t.columns = {{QStringLiteral("Год"), QStringLiteral("INTEGER"), true},
                     {QStringLiteral("Последний"), QStringLiteral("INTEGER"), false, true}};
        return t;
    }();
    return table;
}

const db::TableDeclaration& BatchProtocolTable()
{
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kBatchProtocolTable;
        t.columns = {{QStringLiteral("Номер"), QStringLiteral("TEXT"), true},
                     {QStringLiteral("Заказчик"), QStringLiteral("TEXT")},
                     {QStringLiteral("Дата испытания"), QStringLiteral("TEXT")},
                     {QStringLiteral("Записей"), QStringLiteral("INTEGER"), false, true},
                     {QStringLiteral("Файл"), QStringLiteral("TEXT")},
                     {QStringLiteral("Записано"), QStringLiteral("TEXT"), false, true}};
        return t;
    }();
    return table;
}

const db::TableDeclaration& BatchArchiveTable()
{
    static const db::TableDeclaration table = [] {
        db::TableDeclaration t;
        t.name = kBatchArchiveTable;
        t.columns = {{QStringLiteral("Номер"), QStringLiteral("TEXT"), true},
                     {QStringLiteral("Протокол"), QStringLiteral("BLOB"), false, true}};
        return t;
    }();
    return table;
}

QString ProtocolNumberText(qint64 number, int year)
{
    // For example, number 7 gives "7/" followed by the year, with no padding of either part.
    return QStringLiteral("%1/%2").arg(number).arg(year);
}

QString NextProtocolNumber(history::Sql& sql, int year)
{
    // Before any protocol is kept the table does not exist, so the first number is 1 without a
    // query.
    if (!history::TableExists(sql, kProtocolCounterTable))
        return ProtocolNumberText(1, year);
    const QList<QVariantList> rows =
        sql.Query(QStringLiteral("SELECT \"Последний\" FROM \"Номера протоколов\" WHERE \"Год\" = $1"), {qint64(year)});
    // A year with no row yet starts at 1; otherwise the stored last number 41 gives 42.
    return ProtocolNumberText(rows.isEmpty() ? 1 : rows[0].value(0).toLongLong() + 1, year);
}

QString TakeProtocolNumber(history::Sql& sql, int year, bool* ready, const QString& printed)
{
    const db::TableDeclaration& table = ProtocolCounterTable();
    // The existence check runs once per connection, because the caller keeps `ready` set between
    // calls.
    if (!*ready) {
        if (!history::TableExists(sql, table.name))
            sql.Query(sql.IsServer() ? table.ServerDefinition() : table.FileDefinition());
        *ready = true;
    }
    // One statement takes the number: the row of the year is locked by the first writer on a
    // server until it commits, and the second then reads what the first wrote.
    const QList<QVariantList> rows = sql.Query(
        QStringLiteral("INSERT INTO \"Номера протоколов\" (\"Год\", \"Последний\") VALUES ($1, 1) "
                       "ON CONFLICT (\"Год\") DO UPDATE SET \"Последний\" = \"Номера протоколов\".\"Последний\" + 1 "
                       "RETURNING \"Последний\""),
        {qint64(year)});
    // The upsert returns exactly one row when it succeeds, so an empty result is treated as a
    // database failure.
    if (rows.isEmpty())
        throw rtl::EDatabaseError(QStringLiteral("Номер протокола не получен"));
    const QString taken = ProtocolNumberText(rows[0].value(0).toLongLong(), year);
    // If the protocol was printed as 5 but another workplace kept 5 first, this call got 6 and
    // throws. The raised counter is undone only when the caller rolls back.
    if (!printed.isEmpty() && taken != printed)
        throw EProtocolNumberTaken(
            QStringLiteral("Номер протокола %1 уже получил другой протокол, следующий номер — %2").arg(printed, taken));
    return taken;
}

QString ProtocolPrefix(const QString& typed)
{
    QString text = typed;
    // "№ 12" loses its sign and spaces and becomes "12".
    text.remove(QChar(u'№'));
    text.remove(QChar(u' '));
    text = text.trimmed();
    if (text.isEmpty())
        return {};
    // Digits alone are a whole number of any year.
    bool digits = true;
    // "12" becomes "12/", so it does not also find "120/…". "12/20" has a slash and is kept as
    // typed.
    for (const QChar c : text)
        digits = digits && c.isDigit();
    return digits ? text + u'/' : text;
}

}  // namespace paperwork
