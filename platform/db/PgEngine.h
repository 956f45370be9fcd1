#pragma once

#include "Engine.h"

#include <QSet>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace db {

// The server a libpq connection text reaches, as the messages name it: host (or socket
// folder), port and database.
QString PgServerName(const QByteArray& conninfo);

// A database on a PostgreSQL server, through libpq. Every program using it listens on one
// notification channel; each write tells the others which table it changed.
//
// A connection lost while working fails the operation that met it, once, with a message
// naming the server; the next operation connects again, or Reconnect in the background
// before it.
class PgEngine : public Engine {
public:
    static constexpr const char* Channel = "ovast_changes";
    // How long a write waits for a row another program holds, as the SQLite file waits.
    static constexpr int LockTimeoutMs = 5000;

    // `conninfo` as libpq reads it. Throws rtl::EDatabaseError naming the server when it
    // cannot connect.
    PgEngine(const QByteArray& conninfo, bool readOnly);
    ~PgEngine() override;

    TableData ReadTable(const QString& table) override;
    StoredRow Insert(const QString& table, const QList<ColumnInfo>& columns,
                     const RowValues& values) override;
    StoredRow Update(const QString& table, const QList<ColumnInfo>& columns,
                     const StoredRow& original, const RowValues& values) override;
    void Delete(const QString& table, const QList<ColumnInfo>& columns,
                const StoredRow& original) override;

    bool ReadRowByKey(const QString& table, const QList<ColumnInfo>& columns, const RowValues& key,
                      StoredRow* row) override;
    int NotificationSocket() const override;
    QList<ExternalChange> TakeExternalChanges() override;
    bool Reconnect() override;
    bool Reconnecting() const override { return resetting_; }
    // True when the server allows only reading (a standby, or a database set so).
    bool ReadOnlyFile() const override { return serverReadOnly_; }
    QString ReadOnlyMessage() const;

    QString ServerName() const { return PgServerName(conninfo_); }

    // Statements of the program's own beyond its tables (the test journal), with `$1`… marks:
    // the rows, their values read as the tables' are. A lost connection is made again first;
    // errors are thrown as for the writes.
    QList<RowValues> Query(const QString& sql, const RowValues& arguments = {}) override;
    // Whether the connection is up and not known to be lost.
    bool Connected() const;

private:
    class Result;

    void Setup();
    // Connects again when the connection was lost; throws when the server stays away.
    void EnsureConnected();
    // Runs a statement with its values bound; throws with the engine's message.
    Result Run(const QString& sql, const RowValues& arguments = {});
    // The same for a statement Setup prepared, taking one text value.
    Result RunPrepared(const char* statement, const QByteArray& argument);
    // Setup's prepared statement: a table's columns, named by its quoted name.
    static constexpr const char* ColumnsStatement = "ovast_columns";
    [[noreturn]] void Fail(PGresult* result);
    // Marks the connection lost (once) and tells the socket's watcher.
    void ConnectionLost();
    // Sets up the connection made again and tells the socket's watcher.
    void Reconnected();
    template <typename Body>
    auto InTransaction(Body body);
    // Tells the other programs, when the transaction commits, which row of a table changed.
    void Notify(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& row);
    bool ReadRowWhere(const QString& table, const QList<ColumnInfo>& columns, const QString& where,
                      const RowValues& arguments, StoredRow* row);
    [[noreturn]] void RefuseWrite(const QString& table, const QList<ColumnInfo>& columns,
                                  const StoredRow& original);

    QByteArray conninfo_;
    bool readOnly_;
    bool serverReadOnly_ = false;
    PGconn* conn_ = nullptr;
    bool lost_ = false;
    // A connection attempt of Reconnect under way, and what it waits for (libpq's
    // PostgresPollingStatusType).
    bool resetting_ = false;
    int resetPolling_ = 0;
    // Tables read so far: after a reconnect they all count as changed, since notifications
    // sent meanwhile were missed.
    QSet<QString> tablesRead_;
    bool missedNotifications_ = false;
};

}  // namespace db
