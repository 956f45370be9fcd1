#include "PgConnect.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <QHash>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <poll.h>

namespace db {

namespace {

QHash<QByteArray, SignIn>& SignIns()
{
    static QHash<QByteArray, SignIn> signIns;
    return signIns;
}

// The SQLSTATE a verbose connection error carries after its severity, e.g. "FATAL:  28P01: …":
// five letters and digits, at least one a digit (a severity such as FATAL has none).
const QRegularExpression& SqlStatePattern()
{
    static const QRegularExpression state(QStringLiteral("(:\\s+)((?=[A-Z]*[0-9])[0-9A-Z]{5}):\\s"));
    return state;
}

QString SqlStateOf(const QString& text)
{
    return SqlStatePattern().match(text).captured(2);
}

// The error as the user reads it: the SQLSTATE and the server's source location left out.
QString Readable(QString text)
{
    static const QRegularExpression location(QStringLiteral("(^|\\n)LOCATION:[^\\n]*"));
    text.replace(SqlStatePattern(), QStringLiteral("\\1"));
    text.remove(location);
    return text.simplified();
}

}  // namespace

PGconn* StartPgConnection(const QByteArray& conninfo, const std::optional<SignIn>& signIn)
{
    // The settings' text comes first and is expanded; a user name and password typed in
    // override what it says.
    const QByteArray user = signIn ? signIn->user.toUtf8() : QByteArray();
    const QByteArray password = signIn ? signIn->password.toUtf8() : QByteArray();
    const char* keywords[] = {"dbname", "user", "password", nullptr};
    const char* values[] = {conninfo.constData(), user.constData(), password.constData(), nullptr};
    if (!signIn)
        keywords[1] = nullptr;
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    return conn;
}

bool FinishPgConnection(PGconn* conn)
{
    const QDeadlineTimer deadline(PgConnectTimeoutMs);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD)
            return false;
        pollfd ready{PQsocket(conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (ready.fd < 0)
            return false;
        const int waited = poll(&ready, 1, int(deadline.remainingTime()));
        if (waited == 0)
            return false;
        if (waited < 0 && errno != EINTR)
            return false;
        polling = PQconnectPoll(conn);
    }
    return PQstatus(conn) == CONNECTION_OK;
}

PgConnectFailure FailureOf(PGconn* conn)
{
    const QString text = QString::fromUtf8(PQerrorMessage(conn));
    QString readable = Readable(text);
    if (readable.isEmpty())
        readable = QStringLiteral("сервер не ответил за %1 секунд").arg(PgConnectTimeoutMs / 1000);
    if (PQconnectionNeedsPassword(conn))
        return {PgConnectFailure::PasswordWanted, readable};
    const QString state = SqlStateOf(text);
    if (state == QLatin1String("28P01"))
        return {PgConnectFailure::PasswordRefused, readable};
    // Nothing came from the server itself, or it is starting or stopping (57P03, 57P01).
    if (state.isEmpty() || state.startsWith(QLatin1String("57P")))
        return {PgConnectFailure::Unreachable, readable};
    return {PgConnectFailure::Refused, readable};
}

QString PgUserOf(const QByteArray& conninfo)
{
    QString user;
    if (PQconninfoOption* options = PQconninfoParse(conninfo.constData(), nullptr)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "user") == 0 && o->val)
                user = QString::fromUtf8(o->val);
        PQconninfoFree(options);
    }
    if (user.isEmpty())
        user = qEnvironmentVariable("PGUSER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return user;
}

std::optional<SignIn> RememberedSignIn(const QByteArray& conninfo)
{
    const auto found = SignIns().constFind(conninfo);
    return found == SignIns().constEnd() ? std::nullopt : std::optional<SignIn>(*found);
}

void RememberSignIn(const QByteArray& conninfo, const std::optional<SignIn>& signIn)
{
    if (signIn)
        SignIns().insert(conninfo, *signIn);
    else
        SignIns().remove(conninfo);
}

}  // namespace db
