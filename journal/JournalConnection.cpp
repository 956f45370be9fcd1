#include "JournalConnection.h"

#include "db/ADO.h"
#include "db/PgEngine.h"
#include "rtl/Exception.h"

#include <QFileInfo>
#include <utility>
#include <sqlite3.h>

namespace journal {

namespace {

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

// The PostgreSQL server, through an engine of the journal's own beside the data module's: its
// connection, messages, reconnection and notices are the data module's.
class ServerConnection : public Connection {
public:
    ServerConnection(const QByteArray& conninfo, bool readOnly) : readOnly_(readOnly)
    {
        try {
            engine_ = std::make_unique<db::PgEngine>(conninfo, readOnly);
        } catch (const rtl::EDatabaseError& error) {
            throw rtl::EDatabaseError(QStringLiteral("Журнал испытаний недоступен. %1").arg(error.Message()));
        }
        // Connected again, the journal has missed what the others wrote meanwhile.
        engine_->socketChanged = [this] {
            if (engine_->NotificationSocket() >= 0)
                missed_ = true;
        };
    }

    QList<QVariantList> Query(const QString& sql, const QVariantList& binds) override
    {
        try {
            return engine_->Query(NumberedMarks(sql), binds);
        } catch (const rtl::EDatabaseError& error) {
            // A lost connection is said in the data module's words, naming the server.
            if (!engine_->Connected())
                throw;
            throw rtl::EDatabaseError(QStringLiteral("Ошибка журнала испытаний: %1").arg(error.Message()));
        }
    }

    void Begin(const QString& lockTable) override
    {
        // Every transaction here writes: a database that only reads is said at once.
        if (readOnly_ || engine_->ReadOnlyFile())
            throw rtl::EDatabaseError(ReadOnlyMessage());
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
        if (!engine_->Connected())
            return;
        try {
            engine_->Query(QStringLiteral("ROLLBACK"));
        } catch (const rtl::EDatabaseError&) {
            // Lost meanwhile: the server has ended the transaction itself.
        }
    }
    bool IsServer() const override { return true; }

    void NotifyChanged(const QString& table) override { engine_->NotifyTable(table); }
    int NotificationSocket() const override { return engine_->NotificationSocket(); }
    bool TakeChangeOf(const QString& table) override
    {
        bool changed = false;
        for (const db::ExternalChange& change : engine_->TakeExternalChanges())
            changed = changed || change.table == table;
        return std::exchange(missed_, false) || changed;
    }

private:
    bool readOnly_;
    std::unique_ptr<db::PgEngine> engine_;
    bool missed_ = false;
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
