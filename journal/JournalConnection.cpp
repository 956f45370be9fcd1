#include "JournalConnection.h"

#include "db/ADO.h"
#include "db/PgEngine.h"
#include "rtl/Exception.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <utility>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace journal {

namespace {

QString Trimmed(const char* message)
{
    return QString::fromUtf8(message).simplified();
}

// The program's SQLite file, opened by its path apart from the data module's connection.
class FileConnection : public Connection {
public:
    FileConnection(const QString& path, bool readOnly)
    {
        // The file is the program's database: it must exist, it is never created here.
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_,
                                       readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(db_);
            throw rtl::EDatabaseError(QStringLiteral("Журнал испытаний недоступен: %1").arg(detail));
        }
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_extended_result_codes(db_, 1);
    }
    ~FileConnection() override { sqlite3_close(db_); }

    QList<QVariantList> Query(const QString& sql, const QVariantList& binds) override
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr);
        if (rc != SQLITE_OK)
            Fail(rc);
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
        for (int i = 0; i < binds.size(); ++i)
            if ((rc = Bind(stmt, i + 1, binds[i])) != SQLITE_OK)
                Fail(rc);
        QList<QVariantList> rows;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c)
                row << Value(stmt, c);
            rows << row;
        }
        if (rc != SQLITE_DONE)
            Fail(rc);
        return rows;
    }

    void Begin(const QString&) override { Run("BEGIN IMMEDIATE"); }
    void Commit() override { Run("COMMIT"); }
    void Rollback() override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
    bool IsServer() const override { return false; }

private:
    static int Bind(sqlite3_stmt* stmt, int index, const QVariant& value)
    {
        if (value.isNull())
            return sqlite3_bind_null(stmt, index);
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
            || value.typeId() == QMetaType::Bool)
            return sqlite3_bind_int64(stmt, index, value.toLongLong());
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }

    static QVariant Value(sqlite3_stmt* stmt, int column)
    {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, column));
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
        }
        }
    }

    void Run(const char* sql)
    {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            Fail(rc);
    }

    [[noreturn]] void Fail(int rc)
    {
        if ((rc & 0xff) == SQLITE_READONLY)
            throw rtl::EDatabaseError(ReadOnlyMessage());
        throw rtl::EDatabaseError(QStringLiteral("Ошибка журнала испытаний: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    }

    sqlite3* db_ = nullptr;
};

// The PostgreSQL server, over a connection of the journal's own. A lost connection fails
// the statement that met it; the next one connects again.
class ServerConnection : public Connection {
public:
    ServerConnection(const QByteArray& conninfo, bool readOnly)
        : server_(db::PgServerName(conninfo)), readOnly_(readOnly)
    {
        conn_ = PQconnectdb(conninfo.constData());
        try {
            Setup();
        } catch (...) {
            PQfinish(conn_);
            throw;
        }
    }
    ~ServerConnection() override { PQfinish(conn_); }

    QList<QVariantList> Query(const QString& sql, const QVariantList& binds) override
    {
        if (PQstatus(conn_) != CONNECTION_OK) {
            PQreset(conn_);
            Setup();
            missed_ = true;
        }
        const std::unique_ptr<PGresult, void (*)(PGresult*)> result(db::PgExecParams(conn_, NumberedMarks(sql), binds),
                                                                    PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            Fail(result.get());
        QList<QVariantList> rows;
        for (int r = 0, n = PQntuples(result.get()); r < n; ++r) {
            QVariantList row;
            for (int c = 0, columns = PQnfields(result.get()); c < columns; ++c)
                row << db::PgValue(result.get(), r, c);
            rows << row;
        }
        return rows;
    }

    void Begin(const QString& lockTable) override
    {
        Exec(QStringLiteral("BEGIN"));
        if (lockTable.isEmpty())
            return;
        // Unlike SQLite's writer, which excludes the others from BEGIN IMMEDIATE on, the
        // server lets writers overlap: the table lock makes them take turns.
        try {
            Exec(QStringLiteral("LOCK TABLE \"%1\" IN SHARE ROW EXCLUSIVE MODE").arg(lockTable));
        } catch (...) {
            Rollback();
            throw;
        }
    }
    void Commit() override { Exec(QStringLiteral("COMMIT")); }
    void Rollback() override
    {
        if (PQstatus(conn_) == CONNECTION_OK)
            PQclear(PQexec(conn_, "ROLLBACK"));
    }
    bool IsServer() const override { return true; }

    // On the data module's channel, in its form: a JSON array naming the table.
    void NotifyChanged(const QString& table) override
    {
        Exec(QStringLiteral("SELECT pg_notify(?, ?)"),
             {QString::fromLatin1(db::PgEngine::Channel),
              QString::fromUtf8(QJsonDocument(QJsonArray{table}).toJson(QJsonDocument::Compact))});
    }
    int NotificationSocket() const override { return PQstatus(conn_) == CONNECTION_OK ? PQsocket(conn_) : -1; }
    bool TakeChangeOf(const QString& table) override
    {
        bool changed = std::exchange(missed_, false);
        if (PQstatus(conn_) != CONNECTION_OK || PQconsumeInput(conn_) == 0)
            return changed;
        const int self = PQbackendPID(conn_);
        while (PGnotify* n = PQnotifies(conn_)) {
            if (n->be_pid != self && QJsonDocument::fromJson(QByteArray(n->extra)).array().at(0).toString() == table)
                changed = true;
            PQfreemem(n);
        }
        return changed;
    }

private:
    // Texts in UTF-8 and writes waiting for each other as long as in the file.
    void Setup()
    {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw rtl::EDatabaseError(QStringLiteral("Журнал испытаний недоступен: нет связи с сервером базы данных %1: %2")
                                          .arg(server_, Trimmed(PQerrorMessage(conn_))));
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
        if (PQsetClientEncoding(conn_, "UTF8") != 0)
            throw rtl::EDatabaseError(QStringLiteral("Журнал испытаний недоступен: %1").arg(Trimmed(PQerrorMessage(conn_))));
        Exec(QStringLiteral("SELECT set_config('lock_timeout', ?, false)"),
             {QStringLiteral("%1ms").arg(db::PgEngine::LockTimeoutMs)});
        // Asked only to read, the connection refuses writes as a read-only database does.
        if (readOnly_)
            Exec(QStringLiteral("SELECT set_config('default_transaction_read_only', 'on', false)"));
        Exec(QStringLiteral("LISTEN %1").arg(QString::fromLatin1(db::PgEngine::Channel)));
    }

    [[noreturn]] void Fail(const PGresult* result)
    {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw rtl::EDatabaseError(QStringLiteral("Связь с сервером базы данных %1 потеряна: %2")
                                          .arg(server_, Trimmed(PQerrorMessage(conn_))));
        // A standby, a database set read-only, or a connection asked to only read.
        if (qstrcmp(PQresultErrorField(result, PG_DIAG_SQLSTATE), "25006") == 0)
            throw rtl::EDatabaseError(ReadOnlyMessage());
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        throw rtl::EDatabaseError(QStringLiteral("Ошибка журнала испытаний: %1")
                                      .arg(primary ? QString::fromUtf8(primary) : Trimmed(PQerrorMessage(conn_))));
    }

    QString server_;
    bool readOnly_;
    PGconn* conn_ = nullptr;
    bool missed_ = false;  // connected again: what others wrote meanwhile was not heard
};

}  // namespace

QString ReadOnlyMessage()
{
    return QStringLiteral("База данных открыта только для чтения: журнал испытаний не изменён");
}

QString NumberedMarks(const QString& sql)
{
    QString result;
    result.reserve(sql.size() + 8);
    QChar quote;
    int number = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            result += u'$' + QString::number(++number);
            continue;
        }
        result += c;
    }
    return result;
}

std::unique_ptr<Connection> OpenFile(const QString& path, bool readOnly)
{
    return std::make_unique<FileConnection>(path, readOnly);
}

std::unique_ptr<Connection> OpenServer(const QByteArray& conninfo, bool readOnly)
{
    return std::make_unique<ServerConnection>(conninfo, readOnly);
}

std::unique_ptr<Connection> OpenDatabase(const QString& path, bool readOnly)
{
    if (const std::optional<QByteArray> server = db::ServerConnectionInfo(db::ServerSettingsPath(path)))
        return OpenServer(*server, readOnly);
    return OpenFile(path, readOnly);
}

}  // namespace journal
