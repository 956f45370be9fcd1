#include "JournalConnection.h"

#include "db/ServerSettings.h"
#include "db/DatabaseFile.h"
#include "db/PgEngine.h"
#include "db/SqliteFile.h"
#include "rtl/Exception.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace journal {

namespace {

// The program's SQLite file, opened by its path apart from the data module's connection, with
// the same durable writes.
class FileConnection : public Connection {
public:
    FileConnection(const QString& path, bool readOnly) : path_(path)
    {
        // The file is the program's database: it must exist, it is never created here.
        try {
            file_ = std::make_unique<db::SqliteFile>(path, readOnly ? db::SqliteFile::Access::ReadOnly
                                                                    : db::SqliteFile::Access::ReadWrite);
        } catch (const rtl::EDatabaseError& error) {
            throw rtl::EDatabaseError(QStringLiteral("Журнал испытаний недоступен: %1").arg(error.Message()));
        }
    }

    QList<QVariantList> Query(const QString& sql, const QVariantList& binds) override
    {
        try {
            db::SqliteStatement statement(*file_, sql);
            statement.BindAll(binds);
            QList<QVariantList> rows;
            while (statement.Step()) {
                QVariantList row;
                for (int c = 0, n = statement.ColumnCount(); c < n; ++c)
                    row << statement.Column(c);
                rows << row;
            }
            return rows;
        } catch (const db::ESqliteError& error) {
            Fail(error);
        }
    }

    void Begin(const QString&) override { Run("BEGIN IMMEDIATE"); }
    void Commit() override { Run("COMMIT"); }
    void Rollback() override { sqlite3_exec(file_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr); }
    bool IsServer() const override { return false; }

private:
    void Run(const char* sql)
    {
        try {
            file_->Exec(QString::fromLatin1(sql));
        } catch (const db::ESqliteError& error) {
            Fail(error);
        }
    }

    [[noreturn]] void Fail(const db::ESqliteError& error) const
    {
        if (error.PrimaryCode() == SQLITE_READONLY)
            throw rtl::EDatabaseError(ReadOnlyMessage());
        // A lock is waited for again by whoever asked, as a post is.
        if (error.PrimaryCode() == SQLITE_BUSY || error.PrimaryCode() == SQLITE_LOCKED)
            throw db::EDatabaseLocked(db::BusyMessage(path_));
        if (error.PrimaryCode() == SQLITE_FULL)
            throw rtl::EDatabaseError(db::DiskFullMessage(path_));
        throw rtl::EDatabaseError(QStringLiteral("Ошибка журнала испытаний: %1").arg(error.Message()));
    }

    QString path_;
    std::unique_ptr<db::SqliteFile> file_;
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
    }

    QList<QVariantList> Query(const QString& sql, const QVariantList& binds) override
    {
        try {
            QList<QVariantList> rows = engine_->Query(NumberedMarks(sql), binds);
            if (answered)
                answered();
            return rows;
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

    db::PgEngine* ServerEngine() override { return engine_.get(); }

private:
    bool readOnly_;
    std::unique_ptr<db::PgEngine> engine_;
};

// A server's transaction someone else holds.
class BorrowedTransaction : public Connection {
public:
    explicit BorrowedTransaction(std::function<QList<QVariantList>(const QString&, const QVariantList&)> query)
        : query_(std::move(query))
    {
    }
    QList<QVariantList> Query(const QString& sql, const QVariantList& binds) override
    {
        return query_(NumberedMarks(sql), binds);
    }
    void Begin(const QString&) override {}
    void Commit() override {}
    void Rollback() override {}
    bool IsServer() const override { return true; }

private:
    std::function<QList<QVariantList>(const QString&, const QVariantList&)> query_;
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

std::unique_ptr<Connection> WithinServerTransaction(
    std::function<QList<QVariantList>(const QString& sql, const QVariantList& arguments)> query)
{
    return std::make_unique<BorrowedTransaction>(std::move(query));
}

std::unique_ptr<Connection> OpenDatabase(const QString& path, bool readOnly)
{
    if (const std::optional<QByteArray> server = db::ServerConnectionInfo(db::ServerSettingsPath(path)))
        return OpenServer(*server, readOnly);
    return OpenFile(path, readOnly);
}

}  // namespace journal
