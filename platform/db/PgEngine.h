#pragma once

#include "Engine.h"
#include "Prompts.h"

#include <QSet>
#include <QStringList>
#include <optional>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace db {

// The server a libpq connection text reaches, as the messages name it: host (or socket
// folder), port and database.
QString PgServerName(const QByteArray& conninfo);

// The server did not answer at all: it is off, out of reach, or not where the settings say.
class EServerUnreachable : public rtl::EDatabaseError {
public:
    using rtl::EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EDatabaseError"; }
};

// A database on a PostgreSQL server, through libpq. Every program using it listens on one
// notification channel; each write tells the others which table it changed.
//
// A connection lost while working fails the operation that met it, once, with a message
// naming the server; the next operation connects again, or Reconnect in the background
// before it.
//
// When the server wants a password that libpq does not find (~/.pgpass, PGPASSWORD), or
// refuses the one it was given, the user is asked for a user name and password through the
// installed prompts, saying which; what was typed is kept in memory for the other connections
// to the same server in this run, and asked again only when the server refuses it.
class PgEngine : public Engine {
public:
    static constexpr const char* Channel = "ovast_changes";
    // How long a write waits for a row another program holds, as the SQLite file waits.
    static constexpr int LockTimeoutMs = 5000;
    // Connecting at once, or in the background through Reconnect (the server being away).
    enum class Connect { Now, Later };

    // `conninfo` as libpq reads it. Throws EServerUnreachable naming the server when it does
    // not answer, rtl::EDatabaseError when it refuses the program.
    PgEngine(const QByteArray& conninfo, bool readOnly, Connect when = Connect::Now);
    ~PgEngine() override;

    TableRows ReadRows(const QString& table) override;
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
    // True when the server allows only reading (a standby, or a database set so), or the role
    // signed in may not change every table of the database the program writes.
    bool ReadOnlyFile() const override { return serverReadOnly_ || !tablesDenied_.isEmpty(); }
    // Why, for the user: the server, or the role and the tables it may not change.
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
    // A new connection made at once, the user asked to sign in when the server wants it;
    // throws as the constructor does.
    PGconn* ConnectNow();
    // After a background attempt failed: signs in when the server wants it; true when up.
    bool SignInAgain();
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
    std::optional<SignIn> signIn_;
    // The user is being asked to sign in: nothing else may use the connection meanwhile.
    bool signingIn_ = false;
    // The user gave no sign-in when the background reconnect asked; not asked again there.
    bool signInDeclined_ = false;
    bool readOnly_;
    bool serverReadOnly_ = false;
    // The tables the role signed in may read but not change, and its name.
    QStringList tablesDenied_;
    QString role_;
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
