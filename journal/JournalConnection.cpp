#include "JournalConnection.h"

#include "db/ServerSettings.h"
#include "db/DatabaseFile.h"
#include "db/PgEngine.h"
#include "db/SqliteFile.h"
#include "rtl/Exception.h"

#include <QFileInfo>
#include <set>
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
            return Rows(sql, binds);
        } catch (const db::ESqliteError& error) {
            if (error.PrimaryCode() != SQLITE_CORRUPT || salvage_.isEmpty() || damage_)
                Fail(error);
            // A write that met the damage is given up, and said; reading goes on.
            const bool writing = inTransaction_;
            if (writing)
                Rollback();
            CopyReadableRows(error.Message());
            if (writing)
                throw rtl::EDatabaseError(damage_->message);
        }
        try {
            return Rows(sql, binds);
        } catch (const db::ESqliteError& error) {
            Fail(error);
        }
    }

    void Begin(const QString&) override
    {
        if (damage_)
            throw rtl::EDatabaseError(damage_->message);
        Run("BEGIN IMMEDIATE");
        inTransaction_ = true;
    }
    void Commit() override
    {
        Run("COMMIT");
        inTransaction_ = false;
    }
    void Rollback() override
    {
        sqlite3_exec(file_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
    }
    bool IsServer() const override { return false; }
    void ReadOnDamage(const QStringList& tables) override { salvage_ = tables; }
    std::optional<Damage> DamageMet() const override { return damage_; }

private:
    QList<QVariantList> Rows(const QString& sql, const QVariantList& binds)
    {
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
    }

    void Run(const char* sql)
    {
        try {
            file_->Exec(QString::fromLatin1(sql));
        } catch (const db::ESqliteError& error) {
            Fail(error);
        }
    }

    // The rows of the tables to keep reading that can still be read, into memory: found by
    // the table itself as far as its pages lead, and by each of its indexes, whose pages lie
    // elsewhere; then read one by one. Indexes and triggers are made once the rows are in, so
    // that copying notes no change.
    void CopyReadableRows(const QString& detail)
    {
        Damage damage{db::DamagedMessage(path_, detail), {}};
        auto copy = std::make_unique<db::SqliteFile>(QStringLiteral(":memory:"), db::SqliteFile::Access::Create);
        try {
            QList<QStringList> objects;  // type, name, table, statement
            {
                db::SqliteStatement schema(*file_, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                                                  "WHERE sql IS NOT NULL AND tbl_name IN (%1)")
                                                       .arg(QStringList(salvage_.size(), QStringLiteral("?")).join(u',')));
                schema.BindAll(QVariantList(salvage_.cbegin(), salvage_.cend()));
                while (schema.Step())
                    objects << QStringList{schema.Column(0).toString(), schema.Column(1).toString(),
                                           schema.Column(2).toString(), schema.Column(3).toString()};
            }
            for (const QStringList& object : std::as_const(objects))
                if (object[0] == QLatin1String("table")) {
                    copy->Exec(object[3]);
                    const int lost = CopyRows(*copy, object[1], objects);
                    if (lost > 0)
                        damage.unreadableRows[object[1]] = lost;
                }
            for (const QStringList& object : std::as_const(objects))
                if (object[0] != QLatin1String("table"))
                    copy->Exec(object[3]);
        } catch (const db::ESqliteError&) {
            // Not even what names the tables can be read: the damage is said as it is.
            throw rtl::EDatabaseError(damage.message);
        }
        file_ = std::move(copy);
        damage_ = damage;
    }

    // Copies what can be read of `table`; returns the rows known to exist that cannot be read.
    int CopyRows(db::SqliteFile& copy, const QString& table, const QList<QStringList>& objects)
    {
        const QString quoted = db::QuoteIdentifier(table);
        std::set<qint64> rowids;
        const auto collect = [&](const QString& sql) {
            try {
                db::SqliteStatement scan(*file_, sql);
                while (scan.Step())
                    rowids.insert(scan.Column(0).toLongLong());
            } catch (const db::ESqliteError&) {
                // The rows up to the damage are in; the indexes find the others.
            }
        };
        collect(QStringLiteral("SELECT rowid FROM %1").arg(quoted));
        for (const QStringList& object : objects)
            if (object[0] == QLatin1String("index") && object[2] == table)
                collect(QStringLiteral("SELECT rowid FROM %1 INDEXED BY %2").arg(quoted, db::QuoteIdentifier(object[1])));
        QStringList columns{QStringLiteral("rowid")};
        {
            db::SqliteStatement info(*file_, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
            info.Bind(1, table);
            while (info.Step())
                columns << db::QuoteIdentifier(info.Column(0).toString());
        }
        db::SqliteStatement read(*file_, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(columns.join(u','), quoted));
        db::SqliteStatement write(copy, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                            .arg(quoted, columns.join(u','),
                                                 QStringList(columns.size(), QStringLiteral("?")).join(u',')));
        int lost = 0;
        for (const qint64 rowid : rowids) {
            read.Reset();
            read.Bind(1, rowid);
            QVariantList values;
            try {
                if (!read.Step())
                    continue;
                for (int c = 0; c < columns.size(); ++c)
                    values << read.Column(c);
            } catch (const db::ESqliteError&) {
                ++lost;
                continue;
            }
            write.Reset();
            write.BindAll(values);
            write.Step();
        }
        return lost;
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
        if (error.PrimaryCode() == SQLITE_CORRUPT)
            throw rtl::EDatabaseError(db::DamagedMessage(path_, error.Message()));
        throw rtl::EDatabaseError(QStringLiteral("Ошибка журнала испытаний: %1").arg(error.Message()));
    }

    QString path_;
    std::unique_ptr<db::SqliteFile> file_;
    bool inTransaction_ = false;
    QStringList salvage_;
    std::optional<Damage> damage_;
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
