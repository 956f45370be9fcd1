/*
 * PgEngine implements Engine over a PostgreSQL server. Every write runs through InTransaction,
 * which reconnects if needed, wraps the body in BEGIN and COMMIT, and rolls back when the body
 * throws. Update and Delete find the row by its key (or its ctid when there is no primary key) and
 * also require every column to equal the value read. When nothing matches, RefuseWrite tells a
 * changed row from a deleted one. Each successful write announces the table and key through
 * pg_notify on Channel; instances that ran LISTEN in Setup collect these in TakeExternalChanges,
 * skipping their own. Setup runs after each connection and records whether the server or the role
 * allows writing.
 */
#include "PgEngine.h"

#include "PgConnect.h"
#include "PgValues.h"
#include "SqliteEngine.h"
#include "rtl/Exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <libpq-fe.h>

namespace db {

namespace {

// A table has a primary key when any column holds a key position.
bool HasPrimaryKey(const QList<ColumnInfo>& columns)
{
    for (const ColumnInfo& c : columns)
        if (c.keyPosition > 0)
            return true;
    return false;
}

// Collects bound values and hands out their placeholders.
class Arguments {
public:
    // Placeholders are numbered by position in values, so one Arguments serves a whole statement.
    // In Update the SET part takes $1…$n and the condition goes on from $n+1.
    QString Add(const QVariant& value)
    {
        values.append(value);
        return QStringLiteral("$%1").arg(values.size());
    }
    RowValues values;
};

QString KeyCondition(const QList<ColumnInfo>& columns, const StoredRow& row, Arguments* arguments)
{
    // Without a primary key, the row is found by its physical location, rebuilt from the rowid by
    // CtidOfRowid.
    if (!HasPrimaryKey(columns))
        return QStringLiteral("ctid = %1::tid").arg(arguments->Add(CtidOfRowid(row.rowid)));
    QStringList parts;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].keyPosition > 0)
            parts.append(QuoteIdentifier(columns[i].name) + QStringLiteral(" = ") + arguments->Add(row.values[i]));
    return parts.join(QStringLiteral(" AND "));
}

QString UnchangedCondition(const QList<ColumnInfo>& columns, const StoredRow& row, Arguments* arguments)
{
    QString where = KeyCondition(columns, row, arguments);
    // Every column is compared, key columns included. IS NOT DISTINCT FROM treats two nulls as
    // equal, where = would match nothing.
    for (qsizetype i = 0; i < columns.size(); ++i)
        where += QStringLiteral(" AND ") + QuoteIdentifier(columns[i].name) + QStringLiteral(" IS NOT DISTINCT FROM ")
            + arguments->Add(row.values[i]);
    return where;
}

QString SelectList(const QList<ColumnInfo>& columns)
{
    QStringList names;
    // ctid comes first when there is no key, so value columns start at result column 1. Callers
    // shift by `first` to match.
    if (!HasPrimaryKey(columns))
        names.append(QStringLiteral("ctid"));
    for (const ColumnInfo& c : columns)
        names.append(QuoteIdentifier(c.name));
    return names.join(QStringLiteral(", "));
}

// libpq's messages run over several indented lines: one line reads better in a message box.
QString Trimmed(const char* message)
{
    return QString::fromUtf8(message).simplified();
}

}  // namespace

// Builds the «host:port» (база «db») name used in messages. Missing parts fall back to PGHOST and
// PGPORT, then to localhost and 5432: "host=db1 dbname=x" gives «db1:5432» (база «x»).
QString PgServerName(const QByteArray& conninfo)
{
    QString host;
    QString port;
    QString database;
    if (PQconninfoOption* options = PQconninfoParse(conninfo.constData(), nullptr)) {
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            const QString value = o->val ? QString::fromUtf8(o->val) : QString();
            if (qstrcmp(o->keyword, "host") == 0)
                host = value;
            else if (qstrcmp(o->keyword, "port") == 0)
                port = value;
            else if (qstrcmp(o->keyword, "dbname") == 0)
                database = value;
        }
        PQconninfoFree(options);
    }
    if (host.isEmpty())
        host = qEnvironmentVariable("PGHOST", QStringLiteral("localhost"));
    if (port.isEmpty())
        port = qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
    QString name = QStringLiteral("«%1:%2»").arg(host, port);
    if (!database.isEmpty())
        name += QStringLiteral(" (база «%1»)").arg(database);
    return name;
}

// A statement's result that clears itself.
class PgEngine::Result {
public:
    explicit Result(PGresult* result) : result_(result) {}
    // A moved-from Result holds null, so only the new owner clears the libpq result.
    Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return result_; }
    int Rows() const { return PQntuples(result_); }

private:
    PGresult* result_;
};

// Connect::Later starts an attempt without waiting and marks it both lost and being reset, so that
// the first Reconnect polls it forward. Connecting now may prompt and throw.
PgEngine::PgEngine(const QByteArray& conninfo, bool readOnly, Connect when)
    : conninfo_(conninfo), signIn_(RememberedSignIn(conninfo)), readOnly_(readOnly)
{
    if (when == Connect::Later) {
        // Lost from the start: Reconnect takes it from here.
        conn_ = StartPgConnection(conninfo_, signIn_);
        lost_ = true;
        resetting_ = true;
        resetPolling_ = PGRES_POLLING_WRITING;
        return;
    }
    conn_ = ConnectNow();
    try {
        // A constructor that throws runs no destructor, so the connection is finished here before
        // rethrowing.
        Setup();
    } catch (...) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
}

PgEngine::~PgEngine()
{
    PQfinish(conn_);
}

QString PgEngine::ReadOnlyMessage() const
{
    // A server that allows only reading is named first. Otherwise the message names the role and
    // each table it cannot fully write, with the Russian word for one table or several.
    if (serverReadOnly_)
        return QStringLiteral("Сервер базы данных %1 разрешает только чтение: данные можно смотреть, но нельзя "
                              "изменять.")
            .arg(ServerName());
    QStringList tables;
    for (const QString& table : tablesDenied_)
        tables << QStringLiteral("«%1»").arg(table);
    return QStringLiteral("Пользователю «%1» сервер базы данных %2 разрешает только читать данные (нет права изменять "
                          "%3 %4): данные можно смотреть, но нельзя изменять. Чтобы вносить изменения, войдите под "
                          "пользователем испытателя или попросите администратора дать права.")
        .arg(role_, ServerName(), tables.size() == 1 ? QStringLiteral("таблицу") : QStringLiteral("таблицы"),
             tables.join(QStringLiteral(", ")));
}

// Texts in UTF-8 and dates as the SQLite files hold them; then listening for the others.
void PgEngine::Setup()
{
    // The server's notices are no business of the user's.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // Done again after each reconnect, since settings belong to the session.
    if (PQsetClientEncoding(conn_, "UTF8") != 0)
        throw rtl::EDatabaseError(Trimmed(PQerrorMessage(conn_)));
    // ISO, YMD makes dates come back as yyyy-mm-dd text, the form the SQLite files hold.
    // lock_timeout bounds waits on rows other programs hold, after which the server reports 55P03.
    // The false argument keeps both settings for the whole session.
    Run(QStringLiteral("SELECT set_config('datestyle', 'ISO, YMD', false), set_config('lock_timeout', $1, false)"),
        {QStringLiteral("%1ms").arg(LockTimeoutMs)});
    // A standby server, or a database set to be read only, refuses every write.
    {
        const Result setting = Run(QStringLiteral("SELECT current_setting('transaction_read_only')"));
        // "on" on a standby server or in a database whose default is read-only.
        serverReadOnly_ = QByteArray(PQgetvalue(setting.get(), 0, 0)) == "on";
    }
    // A role that may not change every table the program writes, in every way it writes it,
    // only reads: what it could do would stop half way. The history and the report archive
    // are only ever added to.
    {
        // Selects the tables in the current schema that the role can read but not fully write. The
        // two named tables need only INSERT; every other table also needs UPDATE and DELETE.
        const Result denied = Run(QStringLiteral(
            "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema()"
            " AND c.relkind IN ('r', 'p') AND has_table_privilege(c.oid, 'SELECT')"
            " AND NOT (has_table_privilege(c.oid, 'INSERT') AND (c.relname IN ($1, $2)"
            " OR (has_table_privilege(c.oid, 'UPDATE') AND has_table_privilege(c.oid, 'DELETE'))))"
            " ORDER BY c.relname"),
            {QStringLiteral("История изменений"), QStringLiteral("Протоколы журнала")});
        // Recomputed on each reconnect, and the signed-in role may have changed since.
        tablesDenied_.clear();
        for (int r = 0; r < denied.Rows(); ++r)
            tablesDenied_ << QString::fromUtf8(PQgetvalue(denied.get(), r, 0));
        const Result role = Run(QStringLiteral("SELECT current_user"));
        role_ = QString::fromUtf8(PQgetvalue(role.get(), 0, 0));
    }
    // Every transaction of the session becomes read-only, so the server itself refuses writes.
    if (readOnly_)
        Run(QStringLiteral("SELECT set_config('default_transaction_read_only', 'on', false)"));
    // A new session listens to nothing, so LISTEN is repeated after each connection.
    Run(QStringLiteral("LISTEN %1").arg(QString::fromLatin1(Channel)));
    // Planned once per connection rather than for each table read.
    const Result prepared(PQprepare(conn_, ColumnsStatement,
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull,"
        " coalesce((SELECT k.n FROM pg_index i, unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n)"
        "           WHERE i.indrelid = a.attrelid AND i.indisprimary AND k.attnum = a.attnum), 0),"
        " a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false)"
        " FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
        " WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
        1, nullptr));
    // The prepared query yields, per column, its name, its formatted type, not-null, its 1-based
    // position in the primary key (0 when not part of it), and whether it is an identity column or
    // defaults to nextval. A successful PQprepare reports COMMAND_OK.
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        Fail(prepared.get());
}

void PgEngine::Fail(PGresult* result)
{
    // When the connection itself is gone, the engine is marked lost and the message says the
    // values were not written.
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString engineText = Trimmed(PQerrorMessage(conn_));
        ConnectionLost();
        throw rtl::EDatabaseError(QStringLiteral("Связь с сервером базы данных %1 потеряна: %2. "
                                                 "Введённые значения не записаны; следующее действие "
                                                 "подключится к серверу заново.")
                                      .arg(ServerName(), engineText));
    }
    // Uses the result's SQLSTATE and primary message when there is a result. Otherwise libpq's own
    // text is used with no state, which gives the generic wording.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw rtl::EDatabaseError(ServerErrorMessage(ServerName(), result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr,
                                                 primary ? QString::fromUtf8(primary) : Trimmed(PQerrorMessage(conn_))));
}

PgEngine::Result PgEngine::Run(const QString& sql, const RowValues& arguments)
{
    Result result(PgExecParams(conn_, sql, arguments));
    const ExecStatusType status = PQresultStatus(result.get());
    // Fail always throws, so a result is returned only on success.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(result.get());
    return result;
}

PgEngine::Result PgEngine::RunPrepared(const char* statement, const QByteArray& argument)
{
    const char* const values[] = {argument.constData()};
    Result result(PQexecPrepared(conn_, statement, 1, values, nullptr, nullptr, 0));
    // The only prepared statement is a SELECT, so rows are expected.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        Fail(result.get());
    return result;
}

template <typename Body>
auto PgEngine::InTransaction(Body body)
{
    // Reconnecting happens before BEGIN, so a lost connection is restored, possibly with a wait or
    // a prompt, before any statement runs. if constexpr lets one template serve bodies with and
    // without a result.
    EnsureConnected();
    Run(QStringLiteral("BEGIN"));
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            Run(QStringLiteral("COMMIT"));
        } else {
            auto result = body();
            Run(QStringLiteral("COMMIT"));
            return result;
        }
    } catch (...) {
        // ROLLBACK is sent only while the connection is up. Its result is cleared unread, so the
        // first exception is the one that propagates.
        if (PQstatus(conn_) == CONNECTION_OK)
            PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

void PgEngine::Notify(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& row)
{
    // The payload is a JSON array: the table's name, then the row's key values. A table
    // without a key, or a key too long for a notification, names the table alone.
    QJsonArray payload{table};
    // Numbers go out as JSON numbers and everything else as text; TakeExternalChanges reads them
    // back as double or QString.
    if (HasPrimaryKey(columns)) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (columns[i].keyPosition == 0)
                continue;
            const QVariant& v = row.values[i];
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
                payload.append(v.toDouble());
            else
                payload.append(v.toString());
        }
    }
    QByteArray text = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // Kept under PostgreSQL's 8000-byte payload limit. The fallback names the table alone, which
    // receivers take to mean anything in it may have changed.
    if (text.size() > 7000)
        text = QJsonDocument(QJsonArray{table}).toJson(QJsonDocument::Compact);
    // Delivered to the others when the transaction commits, and only then.
    Run(QStringLiteral("SELECT pg_notify($1, $2)"), {QString::fromLatin1(Channel), QString::fromUtf8(text)});
}

TableRows PgEngine::ReadRows(const QString& table)
{
    EnsureConnected();
    TableRows data;
    // The quoted name is cast with ::regclass in the prepared statement, so mixed-case and
    // non-Latin names resolve exactly.
    const Result info = RunPrepared(ColumnsStatement, QuoteIdentifier(table).toUtf8());
    for (int r = 0; r < info.Rows(); ++r) {
        ColumnInfo c;
        c.name = QString::fromUtf8(PQgetvalue(info.get(), r, 0));
        c.declaredType = QString::fromUtf8(PQgetvalue(info.get(), r, 1));
        c.notNull = PQgetvalue(info.get(), r, 2)[0] == 't';
        c.keyPosition = QByteArray(PQgetvalue(info.get(), r, 3)).toInt();
        c.autoIncrement = PQgetvalue(info.get(), r, 4)[0] == 't';
        c.type = FieldTypeOfDeclared(c.declaredType, &c.size);
        data.columns.append(c);
    }

    // The loop below lists column indices in key-position order: for a key (b, a) it gives b's
    // index, then a's. It stops at the first position no column holds and is empty without a key.
    // PgTableRows gets this list along with whether ctid leads each row.
    const Result select = Run(QStringLiteral("SELECT %1 FROM %2").arg(SelectList(data.columns), QuoteIdentifier(table)));
    // In key order, as an SQLite table reads, so that an updated row keeps its place.
    std::vector<int> keyColumns;
    for (int position = 1;; ++position) {
        const auto key = std::find_if(data.columns.cbegin(), data.columns.cend(),
                                      [position](const ColumnInfo& c) { return c.keyPosition == position; });
        if (key == data.columns.cend())
            break;
        keyColumns.push_back(int(key - data.columns.cbegin()));
    }
    PgTableRows(select.get(), !HasPrimaryKey(data.columns), keyColumns, &data);
    // Remembered so that after a reconnect each of these tables is reported as changed.
    tablesRead_.insert(table);
    return data;
}

bool PgEngine::ReadRowWhere(const QString& table, const QList<ColumnInfo>& columns, const QString& where,
                            const RowValues& arguments, StoredRow* row)
{
    const Result select = Run(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                  .arg(SelectList(columns), QuoteIdentifier(table), where),
                              arguments);
    if (select.Rows() == 0)
        return false;
    const bool byCtid = !HasPrimaryKey(columns);
    // The same offset SelectList creates: ctid first when there is no key.
    const int first = byCtid ? 1 : 0;
    if (byCtid)
        row->rowid = RowidOfCtid(PQgetvalue(select.get(), 0, 0));
    row->values = RowValues(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i)
        row->values[i] = PgValueOf(select.get(), 0, first + int(i));
    return true;
}

StoredRow PgEngine::Insert(const QString& table, const QList<ColumnInfo>& columns, const RowValues& values)
{
    return InTransaction([&] {
        QStringList names;
        QStringList marks;
        Arguments arguments;
        // Null values are left out, so the column defaults and numbering apply.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Null values are left out and the RETURNING list brings back the whole stored row,
            // engine-filled values included.
            if (values[i].isNull())
                continue;
            names.append(QuoteIdentifier(columns[i].name));
            marks.append(arguments.Add(values[i]));
        }
        // An INSERT with an empty column list is invalid, so an all-null row uses DEFAULT VALUES.
        const QString sql = names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(QuoteIdentifier(table), SelectList(columns))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                  .arg(QuoteIdentifier(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                       SelectList(columns));
        const Result inserted = Run(sql, arguments.values);
        StoredRow row;
        const int first = HasPrimaryKey(columns) ? 0 : 1;
        if (first)
            row.rowid = RowidOfCtid(PQgetvalue(inserted.get(), 0, 0));
        row.values = RowValues(columns.size());
        for (qsizetype i = 0; i < columns.size(); ++i)
            row.values[i] = PgValueOf(inserted.get(), 0, first + int(i));
        // Notifying and recording inside the transaction means a failure of either rolls the
        // insert back, and others hear of it only once it commits.
        Notify(table, columns, row);
        RecordChange(table, columns, nullptr, &row);
        return row;
    });
}

void PgEngine::RefuseWrite(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original)
{
    StoredRow current;
    Arguments key;
    const QString where = KeyCondition(columns, original, &key);
    // Reads by key alone in the same transaction, before the rollback: found means another user
    // changed the row, gone means another user deleted it.
    throw rtl::EChangeRefused(ReadRowWhere(table, columns, where, key.values, &current) ? RowChangedByOtherMessage()
                                                                                       : RowDeletedByOtherMessage());
}

StoredRow PgEngine::Update(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original,
                           const RowValues& values)
{
    return InTransaction([&] {
        QStringList sets;
        Arguments arguments;
        // Every column is set, key and unchanged ones included, so `values` must hold one value
        // per column in column order.
        for (qsizetype i = 0; i < columns.size(); ++i)
            sets.append(QuoteIdentifier(columns[i].name) + QStringLiteral(" = ") + arguments.Add(values[i]));
        const QString where = UnchangedCondition(columns, original, &arguments);
        const Result updated = Run(QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                                       .arg(QuoteIdentifier(table), sets.join(QStringLiteral(", ")), where,
                                            SelectList(columns)),
                                   arguments.values);
        // RefuseWrite throws, and InTransaction rolls back.
        if (updated.Rows() == 0)
            RefuseWrite(table, columns, original);
        StoredRow row;
        const int first = HasPrimaryKey(columns) ? 0 : 1;
        if (first)
            row.rowid = RowidOfCtid(PQgetvalue(updated.get(), 0, 0));
        row.values = RowValues(columns.size());
        for (qsizetype i = 0; i < columns.size(); ++i)
            row.values[i] = PgValueOf(updated.get(), 0, first + int(i));
        // A changed key leaves the row missing under its old one.
        Notify(table, columns, original);
        // Announced under the new key as well, so receivers read the row as it now is.
        Notify(table, columns, row);
        RecordChange(table, columns, &original, &row);
        return row;
    });
}

void PgEngine::Delete(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original)
{
    InTransaction([&] {
        Arguments arguments;
        const QString where = UnchangedCondition(columns, original, &arguments);
        const Result deleted = Run(QStringLiteral("DELETE FROM %1 WHERE %2 RETURNING 1").arg(QuoteIdentifier(table), where),
                                   arguments.values);
        if (deleted.Rows() == 0)
            RefuseWrite(table, columns, original);
        // Receivers reading this key find nothing and so learn the row is gone.
        Notify(table, columns, original);
        RecordChange(table, columns, &original, nullptr);
    });
}

int PgEngine::NotificationSocket() const
{
    // -1 while lost, so the watcher stops watching a dead socket.
    return Connected() ? PQsocket(conn_) : -1;
}

bool PgEngine::Connected() const
{
    return !lost_ && PQstatus(conn_) == CONNECTION_OK;
}

QList<RowValues> PgEngine::Query(const QString& sql, const RowValues& arguments)
{
    EnsureConnected();
    // Not wrapped in a transaction of its own. Called from inside a write's body, it runs on the
    // same session and so within that write's transaction.
    const Result result = Run(sql, arguments);
    QList<RowValues> rows;
    rows.reserve(result.Rows());
    for (int r = 0; r < result.Rows(); ++r) {
        RowValues row(PQnfields(result.get()));
        for (int c = 0; c < row.size(); ++c)
            row[c] = PgValueOf(result.get(), r, c);
        rows.append(row);
    }
    return rows;
}

bool PgEngine::ReadRowByKey(const QString& table, const QList<ColumnInfo>& columns, const RowValues& key,
                            StoredRow* row)
{
    EnsureConnected();
    Arguments arguments;
    QStringList parts;
    // Key values are taken in column order, as Notify sends them. The count must match the key
    // columns exactly, otherwise the call throws.
    qsizetype k = 0;
    for (const ColumnInfo& c : columns)
        if (c.keyPosition > 0 && k < key.size())
            parts.append(QuoteIdentifier(c.name) + QStringLiteral(" = ") + arguments.Add(key[k++]));
    if (parts.isEmpty() || k != key.size())
        throw rtl::EDatabaseError(QStringLiteral("Таблица «%1» не читается по ключу").arg(table));
    return ReadRowWhere(table, columns, parts.join(QStringLiteral(" AND ")), arguments.values, row);
}

QList<ExternalChange> PgEngine::TakeExternalChanges()
{
    QList<ExternalChange> changes;
    // Reported once after each reconnect, with an empty key for every table read, meaning the
    // whole table.
    if (missedNotifications_) {
        for (const QString& table : std::as_const(tablesRead_))
            changes.append({table, {}});
        missedNotifications_ = false;
    }
    if (lost_)
        return changes;
    // PQconsumeInput reads what has arrived without blocking. Its failure, or a bad status, means
    // the connection dropped.
    if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) {
        // Noticed while idle: nothing failed yet, so nothing is reported; the next
        // operation connects again.
        ConnectionLost();
        return changes;
    }
    // Notifications from this engine's own backend are its own writes and are skipped.
    const int self = PQbackendPID(conn_);
    while (PGnotify* n = PQnotifies(conn_)) {
        if (n->be_pid != self) {
            const QJsonArray payload = QJsonDocument::fromJson(QByteArray(n->extra)).array();
            ExternalChange change;
            change.table = payload.at(0).toString();
            for (qsizetype i = 1; i < payload.size(); ++i)
                change.key.append(payload.at(i).isDouble() ? QVariant(payload.at(i).toDouble())
                                                           : QVariant(payload.at(i).toString()));
            // A payload that is not an array, or whose first item is not text, gives an empty
            // table name and is dropped.
            if (!change.table.isEmpty())
                changes.append(change);
        }
        PQfreemem(n);
    }
    return changes;
}

}  // namespace db
