#include "SqliteEngine.h"

#include "DatabaseFile.h"
#include "TextPool.h"
#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <unistd.h>

namespace db {

QString QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

namespace {

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql) : db_(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
            throw rtl::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }

    void Bind(int index, const QVariant& v)
    {
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else {
            switch (v.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Int:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt_, index, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt_, index, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt_, index, text.constData(), text.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            }
            }
        }
        if (rc != SQLITE_OK)
            throw rtl::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)));
    }

    void BindAll(const RowValues& arguments)
    {
        for (qsizetype i = 0; i < arguments.size(); ++i)
            Bind(int(i) + 1, arguments[i]);
    }

    // True while there is a row; errors are the engine's.
    bool Step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw rtl::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)));
    }

    QVariant Column(int index, TextPool* pool = nullptr) const
    {
        switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(stmt_, index)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt_, index));
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            const int size = sqlite3_column_bytes(stmt_, index);
            return QVariant(pool ? pool->Get(text, size) : QString::fromUtf8(text, size));
        }
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, index)),
                                       sqlite3_column_bytes(stmt_, index)));
        default:
            return QVariant();
        }
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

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
    for (const char* alias : {"rowid", "oid", "_rowid_"}) {
        const QString name = QLatin1String(alias);
        if (std::none_of(columns.begin(), columns.end(),
                         [&name](const ColumnInfo& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; }))
            return name;
    }
    throw rtl::EDatabaseError(QStringLiteral(
        "В таблице без первичного ключа есть столбцы rowid, oid и _rowid_: её строки нельзя различить"));
}

// "WHERE" text that finds a row by its key: the primary key, or the rowid of a table
// without one. Adds the key's values to `arguments`.
QString KeyCondition(const QList<ColumnInfo>& columns, const StoredRow& row, RowValues* arguments)
{
    if (!HasPrimaryKey(columns)) {
        arguments->append(row.rowid);
        return RowidName(columns) + QStringLiteral(" = ?");
    }
    QStringList parts;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].keyPosition > 0) {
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
    for (qsizetype i = 0; i < columns.size(); ++i) {
        where += QStringLiteral(" AND ") + QuoteIdentifier(columns[i].name) + QStringLiteral(" IS ? COLLATE BINARY");
        arguments->append(row.values[i]);
    }
    return where;
}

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
    if (!file.exists())
        throw rtl::EDatabaseError(MissingFileMessage(path));
    // The engine would take an empty file for a new, empty database.
    if (file.isFile() && file.size() == 0)
        throw rtl::EDatabaseError(NotADatabaseMessage(path));
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK)
        FailToOpen(rc);
    sqlite3_extended_result_codes(db_, 1);
    // The file is read lazily: a file that is no database, or one locked exclusively, fails
    // here rather than at the first table. A lock is waited for once.
    openDeadline_ = QDeadlineTimer(openWaitMs);
    sqlite3_busy_handler(db_, WaitResponding, this);
    sqlite3_stmt* probe = nullptr;
    int probed = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    if (probed == SQLITE_OK) {
        probed = sqlite3_step(probe);
        if (probed == SQLITE_ROW)
            probed = SQLITE_OK;
    }
    sqlite3_finalize(probe);
    if (probed != SQLITE_OK)
        FailToOpen(probed);
    sqlite3_busy_timeout(db_, BusyTimeoutMs);

    const QString folder = file.absolutePath();
    readOnlyFile_ = readOnly || sqlite3_db_readonly(db_, "main") == 1
        || ::access(QFile::encodeName(path).constData(), W_OK) != 0
        || ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
    if (!readOnlyFile_) {
        // A file another program left in write-ahead mode keeps it while that program has
        // it open; this connection then works in that mode.
        sqlite3_exec(db_, "PRAGMA journal_mode=TRUNCATE", nullptr, nullptr, nullptr);
        Exec("PRAGMA synchronous=FULL");
    }
    damage_ = QuickCheck();
}

int SqliteEngine::WaitResponding(void* engine, int)
{
    if (static_cast<SqliteEngine*>(engine)->openDeadline_.hasExpired())
        return 0;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sqlite3_sleep(20);
    return 1;
}

void SqliteEngine::FailToOpen(int rc)
{
    const QString engineText = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(db_);
    db_ = nullptr;
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw EDatabaseLocked(LockedMessage(path_));
    case SQLITE_NOTADB:
        throw rtl::EDatabaseError(NotADatabaseMessage(path_));
    case SQLITE_CORRUPT:
        throw rtl::EDatabaseError(DamagedMessage(path_, engineText));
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
    sqlite3_progress_handler(db_, 1000, [](void* elapsed) {
        return int(static_cast<QElapsedTimer*>(elapsed)->elapsed() > QuickCheckBudgetMs);
    }, &clock);
    sqlite3_stmt* check = nullptr;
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
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    problem.remove(QStringLiteral("*** in database main ***"));
    return problem.simplified().left(300);
}

void SqliteEngine::CheckWritable() const
{
    if (!damage_.isEmpty())
        throw rtl::EDatabaseError(DamagedMessage(path_, damage_));
    if (readOnlyFile_)
        throw rtl::EDatabaseError(ReadOnlyMessage(path_));
}

void SqliteEngine::BackUpTo(const QString& file)
{
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(file.toUtf8().constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", db_, "main");
        if (!backup) {
            rc = sqlite3_extended_errcode(target);
        } else {
            // All pages in one step, under one read lock: a copy consistent while others write.
            const QDeadlineTimer deadline(BusyTimeoutMs);
            do {
                rc = sqlite3_backup_step(backup, -1);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(20);
            } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !deadline.hasExpired());
            const int finished = sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? finished : rc;
        }
    }
    sqlite3_close(target);
    if (rc != SQLITE_OK)
        throw rtl::EDatabaseError(QString::fromUtf8(sqlite3_errstr(rc)));
}

SqliteEngine::~SqliteEngine()
{
    sqlite3_close(db_);
}

void SqliteEngine::Fail() const
{
    throw rtl::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)));
}

void SqliteEngine::Exec(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

template <typename Body>
auto SqliteEngine::InTransaction(Body body)
{
    CheckWritable();
    Exec("BEGIN IMMEDIATE");
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            Exec("COMMIT");
        } else {
            auto result = body();
            Exec("COMMIT");
            return result;
        }
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

TableData SqliteEngine::ReadTable(const QString& table)
{
    try {
        return ReadWholeTable(table);
    } catch (const rtl::EDatabaseError&) {
        if ((sqlite3_errcode(db_) & 0xff) != SQLITE_CORRUPT)
            throw;
        // Damage the quick check had no time to reach. It is said once; the tables it
        // keeps from being read after that stay closed without a word more.
        if (!damage_.isEmpty())
            throw rtl::EAbort(QString());
        damage_ = QString::fromUtf8(sqlite3_errmsg(db_));
        throw rtl::EDatabaseError(DamagedMessage(path_, damage_));
    }
}

TableData SqliteEngine::ReadWholeTable(const QString& table)
{
    TableData data;
    {
        // Preparing the select first gives the engine's message for a missing table.
        Statement probe(db_, QStringLiteral("SELECT * FROM %1").arg(QuoteIdentifier(table)));
        Statement info(db_, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)));
        while (info.Step()) {
            ColumnInfo c;
            c.name = info.Column(1).toString();
            c.declaredType = info.Column(2).toString();
            c.notNull = info.Column(3).toLongLong() != 0;
            c.keyPosition = int(info.Column(5).toLongLong());
            c.type = FieldTypeOfDeclared(c.declaredType, &c.size);
            data.columns.append(c);
        }
    }
    // A single INTEGER PRIMARY KEY column is the rowid: the engine numbers new rows.
    int keyColumns = 0;
    int keyIndex = -1;
    for (qsizetype i = 0; i < data.columns.size(); ++i)
        if (data.columns[i].keyPosition > 0) {
            ++keyColumns;
            keyIndex = int(i);
        }
    if (keyColumns == 1 && data.columns[keyIndex].declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        data.columns[keyIndex].autoIncrement = true;

    const bool byRowid = keyColumns == 0;
    Statement select(db_, QStringLiteral("SELECT %1 FROM %2").arg(SelectList(data.columns), QuoteIdentifier(table)));
    const int first = byRowid ? 1 : 0;
    const int count = int(data.columns.size());
    std::vector<TextPool> pools(count);
    while (select.Step()) {
        StoredRow row;
        if (byRowid)
            row.rowid = select.Column(0).toLongLong();
        // Sized exactly: resize() would round the allocation up for growth.
        row.values = RowValues(count);
        for (int i = 0; i < count; ++i)
            row.values[i] = select.Column(first + i, &pools[i]);
        data.rows.push_back(std::move(row));
    }
    return data;
}

bool SqliteEngine::ReadRowWhere(const QString& table, const QList<ColumnInfo>& columns,
                                const QString& where, const RowValues& arguments, StoredRow* row)
{
    Statement select(db_, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                              .arg(SelectList(columns), QuoteIdentifier(table), where));
    select.BindAll(arguments);
    if (!select.Step())
        return false;
    const bool byRowid = !HasPrimaryKey(columns);
    const int first = byRowid ? 1 : 0;
    if (byRowid)
        row->rowid = select.Column(0).toLongLong();
    row->values = RowValues(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i)
        row->values[i] = select.Column(first + int(i));
    return true;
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
        const QString sql = names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdentifier(table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(QuoteIdentifier(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        Statement insert(db_, sql);
        insert.BindAll(arguments);
        insert.Step();

        StoredRow row;
        const qint64 rowid = sqlite3_last_insert_rowid(db_);
        bool found;
        if (!HasPrimaryKey(columns) || std::any_of(columns.begin(), columns.end(),
                                                   [](const ColumnInfo& c) { return c.autoIncrement; })) {
            found = ReadRowWhere(table, columns, RowidName(columns) + QStringLiteral(" = ?"), {rowid}, &row);
        } else {
            StoredRow written{rowid, values};
            RowValues keyArguments;
            const QString where = KeyCondition(columns, written, &keyArguments);
            found = ReadRowWhere(table, columns, where, keyArguments, &row);
        }
        if (!found)
            throw rtl::EDatabaseError(QStringLiteral("Новую запись не удаётся прочитать из таблицы \"%1\"").arg(table));
        RecordChange(table, columns, nullptr, &row);
        return row;
    });
}

void SqliteEngine::RefuseWrite(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original)
{
    StoredRow current;
    RowValues keyArguments;
    const QString key = KeyCondition(columns, original, &keyArguments);
    throw rtl::EChangeRefused(ReadRowWhere(table, columns, key, keyArguments, &current) ? RowChangedByOtherMessage()
                                                                                         : RowDeletedByOtherMessage());
}

StoredRow SqliteEngine::Update(const QString& table, const QList<ColumnInfo>& columns,
                               const StoredRow& original, const RowValues& values)
{
    return InTransaction([&] {
        QStringList sets;
        RowValues arguments;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            sets.append(QuoteIdentifier(columns[i].name) + QStringLiteral(" = ?"));
            arguments.append(values[i]);
        }
        const QString where = UnchangedCondition(columns, original, &arguments);
        Statement update(db_, QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                  .arg(QuoteIdentifier(table), sets.join(QStringLiteral(", ")), where));
        update.BindAll(arguments);
        update.Step();
        if (sqlite3_changes(db_) == 0)
            RefuseWrite(table, columns, original);
        StoredRow written{original.rowid, values};
        RowValues keyArguments;
        const QString key = KeyCondition(columns, written, &keyArguments);
        StoredRow row;
        if (!ReadRowWhere(table, columns, key, keyArguments, &row))
            throw rtl::EDatabaseError(QStringLiteral("Изменённую запись не удаётся прочитать из таблицы \"%1\"").arg(table));
        RecordChange(table, columns, &original, &row);
        return row;
    });
}

void SqliteEngine::Delete(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original)
{
    InTransaction([&] {
        RowValues arguments;
        const QString where = UnchangedCondition(columns, original, &arguments);
        Statement del(db_, QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteIdentifier(table), where));
        del.BindAll(arguments);
        del.Step();
        if (sqlite3_changes(db_) == 0)
            RefuseWrite(table, columns, original);
        RecordChange(table, columns, &original, nullptr);
    });
}

QList<RowValues> SqliteEngine::Query(const QString& sql, const RowValues& arguments)
{
    Statement statement(db_, sql);
    statement.BindAll(arguments);
    QList<RowValues> rows;
    while (statement.Step()) {
        RowValues row(sqlite3_column_count(statement.get()));
        for (int i = 0; i < row.size(); ++i)
            row[i] = statement.Column(i);
        rows.append(row);
    }
    return rows;
}

}  // namespace db
