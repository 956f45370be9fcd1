/*
 * Connects to a PostgreSQL server through libpq's non-blocking calls, sorts a failed attempt into
 * a kind, and keeps the sign-ins typed during the run. ConnectNow loops StartPgConnection and
 * FinishPgConnection; when the server wants or refuses a password it asks the user through
 * CurrentPrompts and tries again with the answer. EnsureConnected reconnects before an operation
 * and may wait. Reconnect instead moves a PQresetStart attempt forward a step per call without
 * waiting, falling back to SignInAgain when the server wants a sign-in. Both end in Reconnected,
 * which reruns Setup and marks every table read as changed, and the flags lost_, resetting_,
 * signingIn_ and signInDeclined_ pass their state between these calls.
 */
#include "PgConnect.h"

#include "PgEngine.h"
#include "rtl/Exception.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <libpq-fe.h>
#include <poll.h>

namespace db {

namespace {

// Kept inside a function so the map is created on first use. It is keyed by the raw connection
// text.
QHash<QByteArray, SignIn>& SignIns()
{
    static QHash<QByteArray, SignIn> signIns;
    return signIns;
}

// The SQLSTATE a verbose connection error carries after its severity, e.g. "FATAL:  28P01: …":
// five letters and digits, at least one a digit (a severity such as FATAL has none).
const QRegularExpression& SqlStatePattern()
{
    // Group 1 keeps the colon and spaces before the state so that Readable can put them back. The
    // lookahead requires a digit among the five characters: "FATAL:  28P01: …" captures 28P01,
    // while FATAL itself never matches.
    static const QRegularExpression state(QStringLiteral("(:\\s+)((?=[A-Z]*[0-9])[0-9A-Z]{5}):\\s"));
    return state;
}

QString SqlStateOf(const QString& text)
{
    // Empty when the text carries no SQLSTATE, for example when nothing came from the server.
    return SqlStatePattern().match(text).captured(2);
}

// The error as the user reads it: the SQLSTATE and the server's source location left out.
QString Readable(QString text)
{
    static const QRegularExpression location(QStringLiteral("(^|\\n)LOCATION:[^\\n]*"));
    // "FATAL:  28P01: password authentication failed" becomes "FATAL:  password authentication
    // failed". simplified() then collapses the double space.
    text.replace(SqlStatePattern(), QStringLiteral("\\1"));
    // Verbose errors end with a LOCATION line naming the server's source file; that line is
    // dropped.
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
    // With expand_dbname set to 1 in the call below, libpq reads the "dbname" value as a whole
    // connection text, and the later user and password keywords override it. Without a sign-in,
    // nulling keywords[1] ends the list there, so neither is sent.
    const char* keywords[] = {"dbname", "user", "password", nullptr};
    const char* values[] = {conninfo.constData(), user.constData(), password.constData(), nullptr};
    if (!signIn)
        keywords[1] = nullptr;
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    // The verbose form puts the SQLSTATE into PQerrorMessage, which is where FailureOf looks for
    // it.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    return conn;
}

bool FinishPgConnection(PGconn* conn)
{
    // One deadline covers the whole handshake rather than each wait, so every pass gets less of
    // the 5000 ms.
    const QDeadlineTimer deadline(PgConnectTimeoutMs);
    // libpq's protocol starts PQconnectPoll as if writing had been asked for.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD)
            return false;
        pollfd ready{PQsocket(conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (ready.fd < 0)
            return false;
        // Once the deadline has run out, remainingTime is 0, poll returns 0 at once, and the
        // attempt counts as failed.
        const int waited = poll(&ready, 1, int(deadline.remainingTime()));
        if (waited == 0)
            return false;
        // A signal interrupting poll is not a failure: PQconnectPoll is asked again and reports
        // what it still waits for.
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
    // An empty text means the attempt timed out here with no word from libpq. The message then
    // names the limit: 5000 / 1000 = 5 seconds.
    if (readable.isEmpty())
        readable = QStringLiteral("сервер не ответил за %1 секунд").arg(PgConnectTimeoutMs / 1000);
    // Checked before the SQLSTATE: libpq itself reports that the server asked for a password and
    // none was given.
    if (PQconnectionNeedsPassword(conn))
        return {PgConnectFailure::PasswordWanted, readable};
    const QString state = SqlStateOf(text);
    // 28P01 is PostgreSQL's invalid_password code.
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
    // PQconninfoParse gives null for text it cannot parse; the environment then decides.
    if (PQconninfoOption* options = PQconninfoParse(conninfo.constData(), nullptr)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "user") == 0 && o->val)
                user = QString::fromUtf8(o->val);
        PQconninfoFree(options);
    }
    // The same fallbacks as libpq: PGUSER first, then the login name from USER.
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
    // An empty sign-in forgets what was remembered, so the next connection asks again.
    if (signIn)
        SignIns().insert(conninfo, *signIn);
    else
        SignIns().remove(conninfo);
}

PGconn* PgEngine::ConnectNow()
{
    // Each pass opens a fresh connection with the current signIn_. Unreachable and Refused throw
    // at once. A wanted or refused password prompts the user and loops with the answer, and
    // declining throws the reason.
    for (;;) {
        PGconn* conn = StartPgConnection(conninfo_, signIn_);
        if (FinishPgConnection(conn)) {
            // Remembered only after a success. The constructor reads it back, so later engines on
            // the same connection text sign in the same way.
            RememberSignIn(conninfo_, signIn_);
            return conn;
        }
        const PgConnectFailure failure = FailureOf(conn);
        // The failure is read before PQfinish, because its text lives in the connection.
        PQfinish(conn);
        // The prompt names the user who was tried: the one typed in, or the one libpq defaults to.
        const QString user = signIn_ ? signIn_->user : PgUserOf(conninfo_);
        switch (failure.kind) {
        case PgConnectFailure::Unreachable:
            throw EServerUnreachable(QStringLiteral("Нет связи с сервером базы данных %1: %2").arg(ServerName(), failure.serverText));
        case PgConnectFailure::Refused:
            throw rtl::EDatabaseError(QStringLiteral("Сервер базы данных %1 не пускает программу: %2").arg(ServerName(), failure.serverText));
        case PgConnectFailure::PasswordWanted:
        case PgConnectFailure::PasswordRefused:
            break;
        }
        const QString reason = failure.kind == PgConnectFailure::PasswordWanted
            ? QStringLiteral("Сервер базы данных %1 требует пароль пользователя «%2», а он не задан "
                             "ни в ~/.pgpass, ни в переменной PGPASSWORD.")
                  .arg(ServerName(), user)
            : QStringLiteral("Сервер базы данных %1 не принял пароль пользователя «%2» (или не знает такого "
                             "пользователя). Ответ сервера: %3")
                  .arg(ServerName(), user, failure.serverText);
        // What is remembered was refused: it is asked for again.
        RememberSignIn(conninfo_, std::nullopt);
        std::optional<SignIn> given;
        {
            // While the prompt is up, EnsureConnected throws and Reconnect returns false, so a
            // call arriving meanwhile does not start a second connection. The scope guard clears
            // the flag even when AskSignIn throws.
            signingIn_ = true;
            const auto done = qScopeGuard([this] { signingIn_ = false; });
            given = CurrentPrompts().AskSignIn({ServerName(), user, reason});
        }
        // Declining the prompt ends the loop with the same explanation the user was shown.
        if (!given)
            throw rtl::EDatabaseError(reason);
        signIn_ = std::move(given);
    }
}

void PgEngine::ConnectionLost()
{
    // Reported only on the change from connected to lost, so socketChanged runs once per loss.
    if (lost_)
        return;
    lost_ = true;
    if (socketChanged)
        socketChanged();
}

void PgEngine::EnsureConnected()
{
    // lost_ can be set while libpq still reports the connection as OK, for instance after a failed
    // Reconnect; either case reconnects.
    if (PQstatus(conn_) == CONNECTION_OK && !lost_)
        return;
    if (signingIn_)
        throw rtl::EDatabaseError(QStringLiteral("Идёт вход на сервер базы данных %1").arg(ServerName()));
    ConnectionLost();
    // An attempt Reconnect left under way is replaced by this waiting one.
    resetting_ = false;
    // May wait up to the timeout and may prompt. The old handle is finished only after a success,
    // so if this throws the engine keeps it and stays lost.
    PGconn* connected = ConnectNow();
    PQfinish(conn_);
    conn_ = connected;
    // A successful connection lets SignInAgain prompt again after the next loss.
    signInDeclined_ = false;
    Reconnected();
}

void PgEngine::Reconnected()
{
    // Cleared before Setup, so that a connection failure inside Setup goes through ConnectionLost
    // and calls socketChanged again.
    lost_ = false;
    Setup();
    // Notifications sent while the session was gone are lost. The next TakeExternalChanges reports
    // every table read as changed.
    missedNotifications_ = true;
    if (socketChanged)
        socketChanged();
}

bool PgEngine::Reconnect()
{
    // Nothing to do while connected: true, as Engine's contract wants.
    if (!lost_)
        return true;
    if (signingIn_)
        return false;
    if (!resetting_) {
        // Restarts with conn_'s own parameters. If the restart cannot begin, the result is false
        // and the next call tries again.
        if (!PQresetStart(conn_))
            return false;
        resetting_ = true;
        // As in FinishPgConnection, the first wait is for writing.
        resetPolling_ = PGRES_POLLING_WRITING;
    }
    // libpq is asked to go on only once the socket is ready for what it waits for.
    while (resetPolling_ != PGRES_POLLING_OK) {
        pollfd ready{PQsocket(conn_), short(resetPolling_ == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // A failed reset may be the server asking for a sign-in, which SignInAgain handles;
        // otherwise the next call starts a new reset.
        if (resetPolling_ == PGRES_POLLING_FAILED || ready.fd < 0) {
            resetting_ = false;
            return SignInAgain();
        }
        // A zero timeout never waits. When the socket is not ready, the step reached is kept in
        // resetPolling_ for the next call.
        if (poll(&ready, 1, 0) <= 0)
            return false;
        resetPolling_ = PQresetPoll(conn_);
    }
    resetting_ = false;
    try {
        Reconnected();
    } catch (const rtl::EDatabaseError&) {
        // Lost again at once: the next call starts over.
        lost_ = true;
        return false;
    }
    return true;
}

bool PgEngine::SignInAgain()
{
    // The server is back but wants a sign-in: the user is asked, once; declined, the next
    // operation the user starts asks again.
    const PgConnectFailure::Kind kind = FailureOf(conn_).kind;
    // Only password failures prompt. Once the user has declined, the idle retries stop prompting,
    // while EnsureConnected still asks when the user starts an operation.
    if (signInDeclined_ || (kind != PgConnectFailure::PasswordWanted && kind != PgConnectFailure::PasswordRefused))
        return false;
    try {
        // Blocks for the prompt and for up to the timeout on each attempt.
        PGconn* connected = ConnectNow();
        PQfinish(conn_);
        conn_ = connected;
        Reconnected();
        return true;
    } catch (const rtl::EDatabaseError&) {
        // Any failure here, a decline included, stops further prompts from Reconnect.
        signInDeclined_ = true;
        return false;
    }
}

QString ServerErrorMessage(const QString& server, const char* sqlState, const QString& serverText)
{
    // A null SQLSTATE becomes empty text, which matches no entry and gives the generic wording.
    const QByteArray state(sqlState ? sqlState : "");
    struct Known {
        const char* state;  // a whole SQLSTATE, or its class of two characters
        const char* text;
    };
    // The first prefix that matches wins. A whole code such as 23505 matches only itself, while a
    // class of two characters covers its whole group: 22001 falls under "22", the value not
    // suiting the field.
    static const Known known[] = {
        {"42501", "у пользователя нет права на это действие"},
        {"42P01", "в базе данных нет нужной таблицы"},
        {"42703", "в таблице базы данных нет нужного поля"},
        {"25006", "база данных открыта только для чтения"},
        {"55P03", "запись занята другой программой; повторите действие, когда та закончит"},
        {"40P01", "запись занята другой программой; повторите действие"},
        {"40001", "запись одновременно изменила другая программа; повторите действие"},
        {"23505", "такая запись уже есть"},
        {"23502", "не заполнено обязательное поле"},
        {"23503", "запись связана с записями другой таблицы"},
        {"23514", "значение не прошло проверку сервера"},
        {"22", "значение не подходит для поля"},
        {"53", "серверу не хватает места или памяти"},
        {"57", "сервер прервал действие"},
    };
    QString what = QStringLiteral("сервер сообщил об ошибке");
    for (const Known& k : known)
        if (state.startsWith(k.state)) {
            what = QString::fromUtf8(k.text);
            break;
        }
    return QStringLiteral("Сервер базы данных %1 не выполнил действие: %2. Ответ сервера: %3").arg(server, what, serverText);
}

}  // namespace db
