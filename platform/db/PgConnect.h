#pragma once

#include "Prompts.h"

#include <QByteArray>
#include <QString>
#include <optional>

typedef struct pg_conn PGconn;

namespace db {

// How the program reaches a PostgreSQL server with libpq: the connection text of its settings,
// and, when the user typed them in, a user name and password over it. The engine's own
// connecting, signing in and reconnecting (PgEngine's members) are defined with these.

// How long a connection waits for a server that does not answer.
constexpr int PgConnectTimeoutMs = 5000;

// Starts connecting without waiting. Errors of the attempt carry the server's SQLSTATE, so
// that a refused password is told from anything else.
PGconn* StartPgConnection(const QByteArray& conninfo, const std::optional<SignIn>& signIn);
// Waits for a started connection to end, up to PgConnectTimeoutMs; true when it is up.
bool FinishPgConnection(PGconn* conn);

// Why an attempt failed.
struct PgConnectFailure {
    enum Kind {
        Unreachable,       // nothing answered (or the server is starting or stopping)
        PasswordWanted,    // the server asked for a password none was given
        PasswordRefused,   // the server refused the user name and password sent
        Refused,           // the server answered and refused for another reason
    } kind;
    QString serverText;  // libpq's and the server's words, on one line
};
PgConnectFailure FailureOf(PGconn* conn);

// The user name the connection text signs in with (libpq's default when it names none).
QString PgUserOf(const QByteArray& conninfo);

// Sign-ins typed in during this run, in memory only, by connection text: every connection
// to the same server uses the one the user gave.
std::optional<SignIn> RememberedSignIn(const QByteArray& conninfo);
void RememberSignIn(const QByteArray& conninfo, const std::optional<SignIn>& signIn);

// What the server refused, in Russian, with the server's own words after: `sqlState` and
// `serverText` are the error's SQLSTATE (may be null) and primary message.
QString ServerErrorMessage(const QString& server, const char* sqlState, const QString& serverText);

}  // namespace db
