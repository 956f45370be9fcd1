#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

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
};

// The message of a write the database refuses because it is read-only.
QString ReadOnlyMessage();

// The database file at `path`, which must exist.
std::unique_ptr<Connection> OpenFile(const QString& path, bool readOnly);
// The server `conninfo` reaches, as libpq reads it.
std::unique_ptr<Connection> OpenServer(const QByteArray& conninfo, bool readOnly);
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
