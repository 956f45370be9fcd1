/*
 * Opens an existing SQLite file for the table cursors and reads and writes its rows through
 * SqliteFile and SqliteStatement. The constructor checks the path, turns open failures into user
 * messages, works out whether the file can be written and runs a time-limited quick integrity
 * check. That check's finding, kept in damage_, blocks every later write. ReadRows reads a whole
 * table, and when a damaged page stops it, rereads row by row and attaches a warning. Insert,
 * Update and Delete each run in one immediate transaction, find the row by key (or rowid) plus the
 * values it held when read, read the written row back and pass it to RecordChange.
 */
#include "SqliteEngine.h"

#include "DatabaseFile.h"
#include "SqliteFile.h"
#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sqlite3.h>
#include <unistd.h>

namespace db {

namespace {

using Statement = SqliteStatement;

bool HasPrimaryKey(const QList<ColumnInfo>& columns)
{
    for (const ColumnInfo& c : columns)
        if (c.keyPosition > 0)
            return true;
    return false;
}

// The name that reaches a row's rowid: a column may itself be called "rowid".
QString RowidName(const QList<ColumnInfo>& columns)
{
    // Tries the three names SQLite accepts for the rowid in order and takes the first that no
    // column uses, compared case-insensitively. For columns a, ROWID and oid the result is
    // "_rowid_".
    for (const char* alias : {"rowid", "oid", "_rowid_"}) {
        const QString name = QLatin1String(alias);
        if (std::none_of(columns.begin(), columns.end(),
                         [&name](const ColumnInfo& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; }))
            return name;
    }
    // With all three names taken by real columns, the rowid can no longer be named in SQL.
    throw rtl::EDatabaseError(QStringLiteral(
        "В таблице без первичного ключа есть столбцы rowid, oid и _rowid_: её строки нельзя различить"));
}

// "WHERE" text that finds a row by its key: the primary key, or the rowid of a table
// without one. Adds the key's values to `arguments`.
QString KeyCondition(const QList<ColumnInfo>& columns, const StoredRow& row, RowValues* arguments)
{
    // A table without a primary key is matched by rowid, so row.rowid must come from a read that
    // selected it.
    if (!HasPrimaryKey(columns)) {
        arguments->append(row.rowid);
        return RowidName(columns) + QStringLiteral(" = ?");
    }
    QStringList parts;
    // Key columns are taken in table order, not key position, and each placeholder's value is
    // appended in the same order. For key columns a and b the text is "a" IS ? AND "b" IS ? with
    // arguments [a, b].
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].keyPosition > 0) {
            // IS rather than = lets a NULL key value match a NULL stored value.
            parts.append(QuoteIdentifier(columns[i].name) + QStringLiteral(" IS ?"));
            arguments->append(row.values[i]);
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

// The key condition plus "still holds every value it held when it was read". The values are
// compared exactly: under a column's NOCASE collation another user's change of letter case
// would pass for no change.
QString UnchangedCondition(const QList<ColumnInfo>& columns, const StoredRow& row, RowValues* arguments)
{
    QString where = KeyCondition(columns, row, arguments);
    // Every column's old value is appended after the key's, so the placeholders and arguments stay
    // in the same order.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        where += QStringLiteral(" AND ") + QuoteIdentifier(columns[i].name) + QStringLiteral(" IS ? COLLATE BINARY");
        arguments->append(row.values[i]);
    }
    return where;
}

// Column list for every row read. A table without a primary key gets its rowid as result column 0,
// and readers then start its values at index 1.
QString SelectList(const QList<ColumnInfo>& columns)
{
    QStringList names;
    if (!HasPrimaryKey(columns))
        names.append(RowidName(columns));
    for (const ColumnInfo& c : columns)
        names.append(QuoteIdentifier(c.name));
    return names.join(QStringLiteral(", "));
}

}  // namespace

SqliteEngine::SqliteEngine(const QString& path, bool readOnly, int openWaitMs) : path_(path)
{
    const QFileInfo file(path);
    // The path is checked before opening so that a missing path or a folder gets its own message
    // instead of the engine's generic one.
    if (!file.exists())
        throw rtl::EDatabaseError(MissingFileMessage(path));
    if (file.isDir())
        throw rtl::EDatabaseError(FolderNotFileMessage(path));
    // The engine would take an empty file for a new, empty database.
    if (file.isFile() && file.size() == 0)
        throw rtl::EDatabaseError(NotADatabaseMessage(path));
    try {
        file_ = std::make_unique<SqliteFile>(path, readOnly ? SqliteFile::Access::ReadOnly : SqliteFile::Access::ReadWrite,
                                             openWaitMs);
    } catch (const ESqliteError& error) {
        // FailToOpen always throws, so file_ is set whenever the next line runs.
        FailToOpen(error.Code(), error.Message());
    }
    db_ = file_->Handle();

    const QString folder = file.absolutePath();
    // The folder must be writable as well as the file, because SQLite creates its journal beside
    // the file during a write.
    readOnlyFile_ = readOnly || file_->EngineReadOnly()
        || ::access(FileNameBytes(path).constData(), W_OK) != 0
        || ::access(FileNameBytes(folder).constData(), W_OK) != 0;
    // Runs on every open; an empty result means nothing was found within the time budget.
    damage_ = QuickCheck();
}

void SqliteEngine::FailToOpen(int rc, const QString& engineText)
{
    // Leaves the object holding no handle before the exception leaves the constructor.
    file_.reset();
    db_ = nullptr;
    // The low byte of an extended result code is its primary code. SqliteFile turns extended codes
    // on, so SQLITE_BUSY_RECOVERY, for example, still lands on the SQLITE_BUSY case.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw EDatabaseLocked(LockedMessage(path_));
    case SQLITE_NOTADB:
        throw rtl::EDatabaseError(NotADatabaseMessage(path_));
    case SQLITE_CORRUPT:
        throw rtl::EDatabaseError(DamagedMessage(path_, engineText));
    case SQLITE_READONLY:
        // Only a crash's rollback journal makes reading write.
        throw rtl::EDatabaseError(UnfinishedInReadOnlyFolderMessage(path_));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        throw rtl::EDatabaseError(NoAccessMessage(path_));
    default:
        throw rtl::EDatabaseError(engineText);
    }
}

QString SqliteEngine::QuickCheck()
{
    QElapsedTimer clock;
    clock.start();
    // SQLite calls the handler every 1000 virtual machine steps, and a nonzero return interrupts
    // the statement. The check therefore ends with SQLITE_INTERRUPT once QuickCheckBudgetMs has
    // passed.
    sqlite3_progress_handler(db_, 1000, [](void* elapsed) {
        return int(static_cast<QElapsedTimer*>(elapsed)->elapsed() > QuickCheckBudgetMs);
    }, &clock);
    sqlite3_stmt* check = nullptr;
    // quick_check(1) stops at the first problem, so at most one row comes back.
    int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &check, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(check);
    QString problem;
    if (rc == SQLITE_ROW) {
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        if (verdict != QLatin1String("ok"))
            problem = verdict;
    } else if ((rc & 0xff) != SQLITE_INTERRUPT && rc != SQLITE_DONE) {
        // Cut short by the budget, the check has found nothing so far.
        problem = QString::fromUtf8(sqlite3_errmsg(db_));
    }
    sqlite3_finalize(check);
    // The handler points at the local clock, so it must be removed before this method returns.
    // Otherwise later statements would call it with a dangling pointer.
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    // Strips SQLite's schema prefix, collapses whitespace and caps the text at 300 characters for
    // the message shown to the user.
    problem.remove(QStringLiteral("*** in database main ***"));
    return problem.simplified().left(300);
}

void SqliteEngine::CheckWritable() const
{
    // Damage is reported ahead of read-only access, so a damaged read-only file is described as
    // damaged.
    if (!damage_.isEmpty())
        throw rtl::EDatabaseError(DamagedMessage(path_, damage_));
    if (readOnlyFile_)
        throw rtl::EDatabaseError(ReadOnlyMessage(path_));
}

void SqliteEngine::BackUpTo(const QString& file)
{
    file_->BackUpTo(file);
}

SqliteEngine::~SqliteEngine() = default;

void SqliteEngine::Fail() const
{
    file_->Fail();
}

void SqliteEngine::Exec(const char* sql)
{
    file_->Exec(QString::fromUtf8(sql));
}

template <typename Body>
auto SqliteEngine::InTransaction(Body body)
{
    CheckWritable();
    try {
        // IMMEDIATE takes the write lock at once, so any wait for another program comes before
        // anything is changed, not partway through the body.
        Exec("BEGIN IMMEDIATE");
    } catch (const ESqliteError& error) {
        // The busy wait ran out while another program kept the write lock.
        if (error.PrimaryCode() == SQLITE_BUSY || error.PrimaryCode() == SQLITE_LOCKED)
            throw EDatabaseLocked(BusyMessage(path_));
        throw;
    }
    try {
        // The body's return type decides the branch at compile time, so Delete's void body and
        // Insert's StoredRow body share one template.
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            Exec("COMMIT");
        } else {
            auto result = body();
            Exec("COMMIT");
            return result;
        }
    } catch (const ESqliteError& error) {
        // Rolled back directly with the result ignored, so a failing ROLLBACK cannot replace the
        // error being reported.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (error.PrimaryCode() == SQLITE_FULL)
            throw rtl::EDatabaseError(DiskFullMessage(path_));
        // The busy wait ran out while another program kept the write lock.
        if (error.PrimaryCode() == SQLITE_BUSY || error.PrimaryCode() == SQLITE_LOCKED)
            throw EDatabaseLocked(BusyMessage(path_));
        // Damage the quick check at start did not reach: from now on it is said and
        // nothing more is written, as when found at start.
        if (error.PrimaryCode() == SQLITE_CORRUPT) {
            // Setting damage_ makes CheckWritable refuse every later transaction on this engine.
            damage_ = error.Message();
            throw rtl::EDatabaseError(DamagedMessage(path_, damage_));
        }
        throw;
    } catch (...) {
        // Covers non-SQLite exceptions from the body, such as EChangeRefused from RefuseWrite, so
        // the transaction never stays open.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

TableRows SqliteEngine::ReadRows(const QString& table)
{
    try {
        TableRows rows = ReadWholeTable(table, false);
        // The cursor holds the rows now: the engine's copies of the pages they came from
        // would only double them.
        sqlite3_db_release_memory(db_);
        return rows;
    } catch (const rtl::EDatabaseError&) {
        // Only corruption leads to the row-by-row retry; any other error goes to the caller
        // unchanged. The code is the connection's last error, left by the failed read.
        if ((sqlite3_errcode(db_) & 0xff) != SQLITE_CORRUPT)
            throw;
        const QString detail = QString::fromUtf8(sqlite3_errmsg(db_));
        TableRows readable;
        try {
            // The second read skips records that fail. If it gets no row at all, the table counts
            // as unreadable and the throw goes to the catch below.
            readable = ReadWholeTable(table, true);
            if (readable.order.empty())
                throw rtl::EDatabaseError(detail);
        } catch (const rtl::EDatabaseError&) {
            // Damage the quick check had no time to reach. It is said once; the tables it
            // keeps from being read after that stay closed without a word more.
            if (!damage_.isEmpty())
                throw rtl::EAbort(QString());
            damage_ = detail;
            throw rtl::EDatabaseError(DamagedMessage(path_, damage_));
        }
        // What can be read is shown, and the user is told that some rows cannot be.
        QStringList told;
        // The damage message is added only when the file was not already known to be damaged,
        // whether at open or by an earlier table.
        if (damage_.isEmpty())
            told << DamagedMessage(path_, detail);
        if (readable.unreadableRows > 0)
            told << PartlyReadMessage(table, readable.unreadableRows);
        // Messages are separated by a blank line; the warning is empty when damage was already
        // known and every row was read.
        readable.warning = told.join(QStringLiteral("\n\n"));
        if (damage_.isEmpty())
            damage_ = detail;
        return readable;
    }
}

QList<ColumnInfo> SqliteEngine::Columns(const QString& table)
{
    QList<ColumnInfo> columns;
    {
        // Preparing the select first gives the engine's message for a missing table.
        Statement probe(*file_, QStringLiteral("SELECT * FROM %1").arg(QuoteIdentifier(table)));
        Statement info(*file_, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)));
        while (info.Step()) {
            ColumnInfo c;
            // table_info columns are cid, name, type, notnull, dflt_value and pk, read here by
            // index.
            c.name = info.Column(1).toString();
            c.declaredType = info.Column(2).toString();
            c.notNull = info.Column(3).toLongLong() != 0;
            c.keyPosition = int(info.Column(5).toLongLong());
            c.type = FieldTypeOfDeclared(c.declaredType, &c.size);
            columns.append(c);
        }
    }
    // A single INTEGER PRIMARY KEY column is the rowid: the engine numbers new rows.
    int keyColumns = 0;
    int keyIndex = -1;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].keyPosition > 0) {
            ++keyColumns;
            keyIndex = int(i);
        }
    // Only a declared type spelled exactly INTEGER, in any case, qualifies. A single INT primary
    // key is not marked autoIncrement.
    if (keyColumns == 1 && columns[keyIndex].declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        columns[keyIndex].autoIncrement = true;
    return columns;
}

TableRows SqliteEngine::ReadWholeTable(const QString& table, bool rowByRow)
{
    TableRows data;
    data.columns = Columns(table);
    // Same test as HasPrimaryKey: true when SelectList put the rowid in result column 0.
    const bool byRowid = std::none_of(data.columns.cbegin(), data.columns.cend(),
                                      [](const ColumnInfo& c) { return c.keyPosition > 0; });
    const QString selectAll = QStringLiteral("SELECT %1 FROM %2").arg(SelectList(data.columns), QuoteIdentifier(table));
    // Result column of the table's first real column: 1 after a leading rowid, otherwise 0.
    const int first = byRowid ? 1 : 0;
    const int count = int(data.columns.size());
    data.rows = RowStore(count, byRowid);
    RowStore::Filler fill(data.rows);
    // The values go from the engine's row straight into the store, as SqliteStatement::Column
    // would read them.
    auto take = [&](const Statement& select) {
        sqlite3_stmt* s = select.Handle();
        const RowStore::Row row = data.rows.Add();
        fill.Start(row);
        if (byRowid)
            fill.Rowid(sqlite3_column_int64(s, 0));
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            // A NULL result value gets no fill call.
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
                fill.Integer(i, sqlite3_column_int64(s, c));
                break;
            case SQLITE_FLOAT:
                fill.Real(i, sqlite3_column_double(s, c));
                break;
            case SQLITE_TEXT: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                fill.Text(i, text, sqlite3_column_bytes(s, c));
                break;
            }
            case SQLITE_BLOB: {
                const char* bytes = static_cast<const char*>(sqlite3_column_blob(s, c));
                fill.Bytes(i, bytes, sqlite3_column_bytes(s, c));
                break;
            }
            default:
                break;
            }
        }
        // order holds each row as it was read, in the select's order.
        data.order.push_back(row);
    };
    // One pass over the table; an error from Step propagates to ReadRows.
    if (!rowByRow) {
        Statement select(*file_, selectAll);
        while (select.Step())
            take(select);
        return data;
    }
    // Damaged records are passed over: the row numbers lie apart from the records' contents.
    std::vector<qint64> rowids;
    {
        // Rowids can be listed from the table's b-tree even when some record contents cannot be
        // decoded.
        Statement numbers(*file_, QStringLiteral("SELECT rowid FROM %1").arg(QuoteIdentifier(table)));
        while (numbers.Step())
            rowids.push_back(numbers.Column(0).toLongLong());
    }
    Statement select(*file_, selectAll + QStringLiteral(" WHERE rowid = ?"));
    for (const qint64 rowid : rowids) {
        select.Bind(1, rowid);
        try {
            // A rowid whose row is gone by now just yields no row and is not counted as
            // unreadable.
            if (select.Step())
                take(select);
        } catch (const ESqliteError&) {
            ++data.unreadableRows;
        }
        // Clears the bindings too, so each rowid is bound on a fresh statement.
        select.Reset();
    }
    return data;
}

bool SqliteEngine::ReadRowWhere(const QString& table, const QList<ColumnInfo>& columns,
                                const QString& where, const RowValues& arguments, StoredRow* row)
{
    Statement select(*file_, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                              .arg(SelectList(columns), QuoteIdentifier(table), where));
    select.BindAll(arguments);
    // Only the first matching row is taken. When nothing matches, *row is left untouched.
    if (!select.Step())
        return false;
    const bool byRowid = !HasPrimaryKey(columns);
    const int first = byRowid ? 1 : 0;
    // rowid is filled only for tables without a primary key; otherwise *row keeps its previous
    // rowid.
    if (byRowid)
        row->rowid = select.Column(0).toLongLong();
    row->values = RowValues(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i)
        row->values[i] = select.Column(first + int(i));
    return true;
}

bool SqliteEngine::ReadRowAgain(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original,
                                StoredRow* row)
{
    RowValues arguments;
    // Matches by key alone, so a row changed by someone else is still found.
    const QString where = KeyCondition(columns, original, &arguments);
    return ReadRowWhere(table, columns, where, arguments, row);
}

StoredRow SqliteEngine::Insert(const QString& table, const QList<ColumnInfo>& columns,
                               const RowValues& values)
{
    return InTransaction([&] {
        QStringList names;
        QStringList marks;
        RowValues arguments;
        // Null values are left out, so the engine's defaults and numbering apply.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (values[i].isNull())
                continue;
            names.append(QuoteIdentifier(columns[i].name));
            marks.append(QStringLiteral("?"));
            arguments.append(values[i]);
        }
        // With every value null, the statement needs DEFAULT VALUES, because an empty column list
        // is not valid SQL.
        const QString sql = names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdentifier(table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(QuoteIdentifier(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        Statement insert(*file_, sql);
        insert.BindAll(arguments);
        insert.Step();

        StoredRow row;
        // The row this connection last inserted, read before any other insert can run inside the
        // transaction.
        const qint64 rowid = sqlite3_last_insert_rowid(db_);
        bool found;
        // A row whose key the engine assigned can only be found by its rowid. For example, an
        // INTEGER PRIMARY KEY id left null and numbered 7 is read back with rowid = 7.
        if (!HasPrimaryKey(columns) || std::any_of(columns.begin(), columns.end(),
                                                   [](const ColumnInfo& c) { return c.autoIncrement; })) {
            found = ReadRowWhere(table, columns, RowidName(columns) + QStringLiteral(" = ?"), {rowid}, &row);
        } else {
            // Otherwise the key is what the caller supplied, so the row is found by those values.
            StoredRow written{rowid, values};
            RowValues keyArguments;
            const QString where = KeyCondition(columns, written, &keyArguments);
            found = ReadRowWhere(table, columns, where, keyArguments, &row);
        }
        if (!found)
            throw rtl::EDatabaseError(QStringLiteral("Новую запись не удаётся прочитать из таблицы \"%1\"").arg(table));
        // A null original marks the change as an insertion.
        RecordChange(table, columns, nullptr, &row);
        return row;
    });
}

void SqliteEngine::RefuseWrite(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original)
{
    StoredRow current;
    RowValues keyArguments;
    const QString key = KeyCondition(columns, original, &keyArguments);
    // Only called after a guarded write changed nothing. Finding the row by its key means its
    // values changed; not finding it means it was deleted.
    throw rtl::EChangeRefused(ReadRowWhere(table, columns, key, keyArguments, &current) ? RowChangedByOtherMessage()
                                                                                         : RowDeletedByOtherMessage());
}

StoredRow SqliteEngine::Update(const QString& table, const QList<ColumnInfo>& columns,
                               const StoredRow& original, const RowValues& values)
{
    return InTransaction([&] {
        QStringList sets;
        RowValues arguments;
        // Every column is set, not only the edited ones, and the SET values come first in
        // arguments. BindAll binds by position, so the WHERE values must follow them.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            sets.append(QuoteIdentifier(columns[i].name) + QStringLiteral(" = ?"));
            arguments.append(values[i]);
        }
        const QString where = UnchangedCondition(columns, original, &arguments);
        Statement update(*file_, QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                  .arg(QuoteIdentifier(table), sets.join(QStringLiteral(", ")), where));
        update.BindAll(arguments);
        update.Step();
        // Zero rows changed means no row still held all the values that were read.
        if (sqlite3_changes(db_) == 0)
            RefuseWrite(table, columns, original);
        // The key is taken from the new values, since the update may have changed the key itself.
        StoredRow written{original.rowid, values};
        RowValues keyArguments;
        const QString key = KeyCondition(columns, written, &keyArguments);
        StoredRow row;
        if (!ReadRowWhere(table, columns, key, keyArguments, &row))
            throw rtl::EDatabaseError(QStringLiteral("Изменённую запись не удаётся прочитать из таблицы \"%1\"").arg(table));
        // Passes both the row as read and the row as now stored.
        RecordChange(table, columns, &original, &row);
        return row;
    });
}

void SqliteEngine::Delete(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original)
{
    InTransaction([&] {
        RowValues arguments;
        const QString where = UnchangedCondition(columns, original, &arguments);
        Statement del(*file_, QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteIdentifier(table), where));
        del.BindAll(arguments);
        del.Step();
        // Zero rows deleted means the row is gone or changed since it was read; RefuseWrite
        // throws, so RecordChange runs only after a real deletion.
        if (sqlite3_changes(db_) == 0)
            RefuseWrite(table, columns, original);
        // A null new row marks the change as a deletion.
        RecordChange(table, columns, &original, nullptr);
    });
}

// Runs any SQL outside a transaction and returns each result row's values as typed by
// SqliteStatement::Column.
QList<RowValues> SqliteEngine::Query(const QString& sql, const RowValues& arguments)
{
    Statement statement(*file_, sql);
    statement.BindAll(arguments);
    QList<RowValues> rows;
    while (statement.Step()) {
        RowValues row(statement.ColumnCount());
        for (int i = 0; i < row.size(); ++i)
            row[i] = statement.Column(i);
        rows.append(row);
    }
    return rows;
}

}  // namespace db
