/*
 * Holds the Engine behaviour shared by every backend, and maps declared column types to field
 * types. A single process-wide ChangeLog slot, filled by InstallChangeLog, receives each row
 * change that an engine reports through RecordChange. ReadTable flattens the engine's row store
 * into a list in read order. Single-row reads and backups throw unless a backend overrides them.
 */
#include "Engine.h"

#include "ChangeLog.h"

#include "rtl/Exception.h"

#include <QRegularExpression>

namespace db {

Engine::~Engine() = default;

ChangeLog::~ChangeLog() = default;

namespace {
std::shared_ptr<ChangeLog>& Installed()
{
    // A function-local static is created on first use, whatever order the program's statics start
    // in.
    static std::shared_ptr<ChangeLog> log;
    return log;
}
}  // namespace

void InstallChangeLog(std::shared_ptr<ChangeLog> log)
{
    // Installing a null pointer turns recording off.
    Installed() = std::move(log);
}

std::shared_ptr<ChangeLog> InstalledChangeLog()
{
    return Installed();
}

void Engine::RecordChange(const QString& table, const QList<ColumnInfo>& columns, const StoredRow* before,
                          const StoredRow* after)
{
    // The log is copied before the call, so it stays alive through Record even if another log is
    // installed meanwhile.
    if (const std::shared_ptr<ChangeLog> log = Installed())
        log->Record(*this, RowChange{table, columns, before, after});
}

TableData Engine::ReadTable(const QString& table)
{
    const TableRows read = ReadRows(table);
    TableData data;
    data.columns = read.columns;
    data.rows.reserve(read.order.size());
    // Rows are copied in the order given by read.order, not in the store's own order.
    for (const RowStore::Row row : read.order)
        data.rows.push_back(read.rows.Stored(row));
    data.unreadableRows = read.unreadableRows;
    data.warning = read.warning;
    return data;
}

bool Engine::ReadRowByKey(const QString& table, const QList<ColumnInfo>&, const RowValues&, StoredRow*)
{
    // By default an engine cannot read a single row; a backend that can overrides this.
    throw rtl::EDatabaseError(QStringLiteral("Таблица «%1» не читается по одной строке").arg(table));
}

bool Engine::ReadRowAgain(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original,
                          StoredRow* row)
{
    RowValues key;
    // The key holds the key columns' values in column order, not in keyPosition order. With
    // columns id (key 1), name (key 0) and code (key 2), the key is {id, code}.
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].keyPosition > 0)
            key.append(original.values.value(i));
    return ReadRowByKey(table, columns, key, row);
}

QString RowChangedByOtherMessage()
{
    return QStringLiteral("Запись изменена другим пользователем после того, как была прочитана");
}

QString RowDeletedByOtherMessage()
{
    return QStringLiteral("Запись удалена другим пользователем после того, как была прочитана");
}

void Engine::BackUpTo(const QString&)
{
    throw rtl::EDatabaseError(QStringLiteral("Эта база данных не умеет делать резервные копии"));
}

TFieldType FieldTypeOfDeclared(const QString& declaredType, int* size)
{
    // Matching looks for parts of words in the upper-cased type, so the order of the checks
    // decides the result. "VARCHAR(40)" is a string of size 40, "BIT" is taken as boolean before
    // "INT" is looked for, and "DATETIME" becomes ftDate.
    const QString t = declaredType.toUpper();
    *size = 0;
    auto has = [&t](const char* word) { return t.contains(QLatin1String(word)); };
    if (has("CHAR") || has("TEXT") || has("CLOB") || has("MEMO")) {
        // Only the first parenthesised number is read, so "CHAR( 12 )" gives 12.
        static const QRegularExpression length(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
        const QRegularExpressionMatch m = length.match(t);
        if (m.hasMatch())
            *size = m.captured(1).toInt();
        return ftString;
    }
    if (has("BOOL") || has("BIT") || has("YESNO"))
        return ftBoolean;
    if (has("INT") || has("COUNTER"))
        return ftInteger;
    if (has("DATE") || has("TIME"))
        return ftDate;
    // "FLOA" and "DOUB" also cover "FLOAT" and "DOUBLE PRECISION". "NUMERIC(10,2)" gets no size,
    // because only string types read a length.
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL")
        || has("CURRENCY") || has("MONEY"))
        return ftFloat;
    return ftOther;
}

}  // namespace db
