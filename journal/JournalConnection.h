#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace db {
class PgEngine;
}

namespace journal {

// The connection the journal's statements run on: the program's SQLite file or the
// PostgreSQL server its settings file names. Values are bound to `?` marks in order; rows
// come back with whole numbers as qint64, texts as QString and null as a null QVariant.
// Errors are rtl::EDatabaseError with a message for the user; a write refused because the
// database is read-only says so in the same words on both.
class Connection {
public:
    virtual ~Connection() = default;

    virtual QList<QVariantList> Query(const QString& sql, const QVariantList& binds = {}) = 0;
    void Exec(const QString& sql, const QVariantList& binds = {}) { Query(sql, binds); }

    // Starts a transaction that writes. With `lockTable`, writers of that table take their
    // turns from the start, so that what one reads is not changed by another before it
    // commits.
    virtual void Begin(const QString& lockTable = {}) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;

    virtual bool IsServer() const = 0;

    // Other programs sharing a server learn of a change to the journal from its triggers when
    // the writing transaction commits. The server's engine, whose notifications and
    // reconnection a db::ServerWatch follows; nullptr for a file.
    virtual db::PgEngine* ServerEngine() { return nullptr; }

    // On a file, damage met no longer stops the reading: the readable rows of `tables` (with
    // their indexes and triggers) are copied into memory and read from then on, and every
    // write is refused with the damage message, also the one that met it. Nothing on a
    // server, which keeps its own pages.
    virtual void ReadOnDamage(const QStringList& tables) { (void)tables; }
    // Once damage was met: the damage message, and how many rows of each table copied could
    // not be read (the tables left out have none); nullopt before.
    struct Damage {
        QString message;
        QMap<QString, int> unreadableRows;
    };
    virtual std::optional<Damage> DamageMet() const { return std::nullopt; }

    // Called once each statement's answer is read: other programs' notices that came with it
    // wait in the connection, not on its socket, and must be looked at.
    std::function<void()> answered;
};

// The message of a write the database refuses because it is read-only.
QString ReadOnlyMessage();

// The database file at `path`, which must exist.
std::unique_ptr<Connection> OpenFile(const QString& path, bool readOnly);
// The server `conninfo` reaches, as libpq reads it.
std::unique_ptr<Connection> OpenServer(const QByteArray& conninfo, bool readOnly);
// Statements run through `query` inside a transaction someone else holds (the copy to a
// server): Begin, Commit and Rollback do nothing; `?` marks are numbered for the server.
std::unique_ptr<Connection> WithinServerTransaction(
    std::function<QList<QVariantList>(const QString& sql, const QVariantList& arguments)> query);
// The server when a settings file beside the database's name gives one, else the file: the
// data module's rule.
std::unique_ptr<Connection> OpenDatabase(const QString& path, bool readOnly);

// A statement with `?` marks as the server takes it: `$1`, `$2`, … in their place, marks
// inside quoted texts and names left alone.
QString NumberedMarks(const QString& sql);

// Begins a writing transaction and rolls it back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection, const QString& lockTable = {}) : connection_(connection)
    {
        connection_.Begin(lockTable);
    }
    ~Transaction()
    {
        if (!done_)
            connection_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit()
    {
        connection_.Commit();
        done_ = true;
    }

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace journal
