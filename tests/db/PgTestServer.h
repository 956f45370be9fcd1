#pragma once

// A throw-away PostgreSQL cluster for tests and benchmarks: made in a temporary folder with
// the server programs of the Debian package, reached on a Unix socket in that folder only,
// and removed at the end. Run as root, the server runs as the "postgres" user.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

class PgTestServer {
public:
    static constexpr int Port = 54329;

    PgTestServer()
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder for the test server");
        if (geteuid() == 0) {
            const passwd* user = getpwnam("postgres");
            if (!user)
                throw std::runtime_error("the user \"postgres\" is missing: install the postgresql package");
            if (chown(dir_.path().toLocal8Bit().constData(), user->pw_uid, user->pw_gid) != 0)
                throw std::runtime_error("cannot hand the test server's folder to \"postgres\"");
            asPostgres_ = true;
        }
        Server(QStringLiteral("initdb"), {QStringLiteral("-D"), DataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                                          QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                                          QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                                          QStringLiteral("--no-sync")});
        Start();
    }

    ~PgTestServer()
    {
        try {
            Stop();
        } catch (...) {
        }
    }

    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    void Start()
    {
        if (running_)
            return;
        Server(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), DataDir(), QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")),
                QStringLiteral("-w"), QStringLiteral("-o"),
                QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off").arg(SocketDir()).arg(Port),
                QStringLiteral("start")});
        running_ = true;
    }

    void Stop()
    {
        if (!running_)
            return;
        running_ = false;
        Server(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), DataDir(), QStringLiteral("-m"),
                                          QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }

    QString SocketDir() const { return dir_.path(); }

    QByteArray ConnInfo(const QString& database) const
    {
        return QStringLiteral("host='%1' port=%2 dbname='%3' user=postgres").arg(SocketDir()).arg(Port).arg(database).toUtf8();
    }

    // The settings file that sends a program whose database name lies in `folder` to `database`.
    void WriteSettings(const QString& folder, const QString& database) const
    {
        QFile file(QDir(folder).filePath(QStringLiteral("ovast.ini")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write ovast.ini");
        file.write(QStringLiteral("[database]\nhost=%1\nport=%2\ndatabase=%3\nuser=postgres\n")
                       .arg(SocketDir()).arg(Port).arg(database).toUtf8());
    }

    // An empty database of that name, made again when it exists.
    void CreateDatabase(const QString& name)
    {
        Exec(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        Exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    }

    // Runs SQL text (several statements may follow each other) in a database.
    void Exec(const QString& database, const QString& sql) const
    {
        Query(database, sql);
    }

    // The first column of the last statement's rows as texts, "<null>" for null.
    QStringList Query(const QString& database, const QString& sql) const
    {
        PGconn* conn = PQconnectdb(ConnInfo(database).constData());
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(conn);
            PQfinish(conn);
            throw std::runtime_error(message);
        }
        PQsetClientEncoding(conn, "UTF8");
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        QStringList texts;
        std::string message;
        if (status == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r)
                texts << (PQgetisnull(result, r, 0) ? QStringLiteral("<null>")
                                                     : QString::fromUtf8(PQgetvalue(result, r, 0)));
        } else if (status != PGRES_COMMAND_OK) {
            message = PQresultErrorMessage(result);
        }
        PQclear(result);
        PQfinish(conn);
        if (!message.empty())
            throw std::runtime_error(message);
        return texts;
    }

    // The tests' SQLite table definitions as the server takes them: numbered keys become
    // identity columns, REAL the double it stands for in SQLite.
    static QString FromSqliteDialect(QString sql)
    {
        sql.replace(QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                    QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
        sql.replace(QRegularExpression(QStringLiteral("\\bREAL\\b")), QStringLiteral("DOUBLE PRECISION"));
        return sql;
    }

    // From now on every role but "postgres" signs in with its password (SCRAM), as a
    // laboratory's server asks; back to trusting everyone with false.
    void RequirePasswords(bool required = true)
    {
        QFile hba(QDir(DataDir()).filePath(QStringLiteral("pg_hba.conf")));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write pg_hba.conf");
        hba.write(required ? "local all postgres trust\nlocal all all scram-sha-256\n" : "local all all trust\n");
        hba.close();
        Exec(QStringLiteral("postgres"), QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                                        "'ovast_probe') THEN CREATE ROLE ovast_probe LOGIN; END IF; END $$"));
        Exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"));
        // Taken once a role without a password is let in, or no longer.
        const QByteArray probe = QStringLiteral("host='%1' port=%2 dbname=postgres user=ovast_probe password=''")
                                     .arg(SocketDir()).arg(Port).toUtf8();
        for (int attempt = 0; attempt < 100; ++attempt) {
            PGconn* conn = PQconnectdb(probe.constData());
            const bool letIn = PQstatus(conn) == CONNECTION_OK;
            PQfinish(conn);
            if (letIn != required)
                return;
            usleep(50000);
        }
        throw std::runtime_error("the server did not take the new pg_hba.conf");
    }

    // Cuts every connection of the program to the server, as a network failure would.
    void DropProgramConnections()
    {
        Exec(QStringLiteral("postgres"),
             QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'ovast'"));
    }

private:
    QString DataDir() const { return dir_.filePath(QStringLiteral("data")); }

    void Server(const QString& program, QStringList arguments) const
    {
        const QString path = QStringLiteral("/usr/lib/postgresql/15/bin/") + program;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The server refuses to run as root; the folder belongs to "postgres".
        if (asPostgres_) {
            arguments.prepend(path);
            arguments.prepend(QStringLiteral("--"));
            arguments.prepend(QStringLiteral("postgres"));
            arguments.prepend(QStringLiteral("-u"));
            process.start(QStringLiteral("runuser"), arguments);
        } else {
            process.start(path, arguments);
        }
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error((program + QStringLiteral(" failed: ")).toStdString()
                                     + process.readAll().toStdString());
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/ovast-pg-XXXXXX")};
    bool asPostgres_ = false;
    bool running_ = false;
};
