/*
 * Wraps an SQLite connection (SqliteFile) and a prepared statement (SqliteStatement) so that every
 * failing call throws an ESqliteError carrying the engine's message and extended code. The
 * SqliteFile constructor opens the file, reads the schema once under a busy handler that keeps the
 * program's events flowing and tells the user about a long wait, and then sets a plain busy
 * timeout. For writable access it asks for full synchronous writes. SqliteStatement binds QVariant
 * arguments by SQLite type and converts result values back into QVariants.
 */
#include "SqliteFile.h"

#include "DatabaseFile.h"
#include "Prompts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <sqlite3.h>

namespace db {

// Doubles embedded double quotes and wraps the name in them, so my"t becomes "my""t".
QString QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray FileNameBytes(const QString& path)
{
    return QFile::encodeName(path);
}

namespace {

// A wait for another program's lock while the file opens.
struct OpenWait {
    QDeadlineTimer deadline;
    QElapsedTimer waited;
    QString path;
    bool said = false;
};

// How long a wait goes unsaid: another program's commit is over sooner.
constexpr int kQuietWaitMs = 300;

// Waits for another program's lock until the deadline, handling the program's events; a wait
// that lasts is said while it lasts.
int WaitResponding(void* data, int)
{
    // Returning 0 makes SQLite give up with SQLITE_BUSY; returning 1 makes it retry the lock.
    auto* wait = static_cast<OpenWait*>(data);
    if (wait->deadline.hasExpired())
        return 0;
    // The waiting message is shown once per open, and only after kQuietWaitMs.
    if (!wait->said && wait->waited.elapsed() >= kQuietWaitMs) {
        wait->said = true;
        CurrentPrompts().ShowWaiting(LockWaitMessage(wait->path));
    }
    // Events run for at most 20 ms and then a 20 ms sleep follows, so each retry takes about 40 ms
    // or more.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sqlite3_sleep(20);
    return 1;
}

}  // namespace

SqliteFile::SqliteFile(const QString& path, Access access, int openWaitMs) : path_(path)
{
    const int flags = (access == Access::ReadOnly  ? SQLITE_OPEN_READONLY
                       : access == Access::Create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                  : SQLITE_OPEN_READWRITE)
                      | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(FileNameBytes(path).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The engine hands out a handle even when opening fails; it holds the message.
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw ESqliteError(message, rc);
    }
    // Extended codes make ErrorCode return, for example, SQLITE_BUSY_RECOVERY rather than
    // SQLITE_BUSY; callers mask with 0xff for the primary code.
    sqlite3_extended_result_codes(db_, 1);
    // The file is read lazily: a file that is no database, or one locked exclusively, fails
    // here rather than at the first statement.
    OpenWait wait{QDeadlineTimer(openWaitMs), {}, path};
    wait.waited.start();
    sqlite3_busy_handler(db_, WaitResponding, &wait);
    const bool opened = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK
        && (access == Access::ReadOnly || UseDurableWrites());
    // Setting a busy timeout replaces the handler, so nothing keeps pointing at the local wait
    // once the constructor returns.
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    // An empty message takes down the waiting message shown earlier.
    if (wait.said)
        CurrentPrompts().ShowWaiting(QString());
    if (!opened) {
        // The message and code are taken before sqlite3_close, which frees the handle that holds
        // them.
        const ESqliteError error(ErrorMessage(), ErrorCode());
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
}

bool SqliteFile::UseDurableWrites()
{
    // A file another program left in write-ahead mode keeps it while that program has it
    // open; this connection then works in that mode.
    sqlite3_exec(db_, "PRAGMA journal_mode=TRUNCATE", nullptr, nullptr, nullptr);
    return sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteFile::~SqliteFile()
{
    sqlite3_close(db_);
}

void SqliteFile::Exec(const QString& sql)
{
    // toUtf8 keeps the SQL text alive for the whole call; several statements separated by
    // semicolons run in turn.
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

void SqliteFile::Fail() const
{
    throw ESqliteError(ErrorMessage(), ErrorCode());
}

int SqliteFile::ErrorCode() const
{
    return sqlite3_extended_errcode(db_);
}

QString SqliteFile::ErrorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

qint64 SqliteFile::LastInsertRowid() const
{
    return sqlite3_last_insert_rowid(db_);
}

int SqliteFile::Changes() const
{
    return sqlite3_changes(db_);
}

bool SqliteFile::EngineReadOnly() const
{
    return sqlite3_db_readonly(db_, "main") == 1;
}

void SqliteFile::BackUpTo(const QString& target) const
{
    // Create lets the target file come into being; the copy's connection is closed when this
    // method returns.
    SqliteFile copy(target, Access::Create);
    sqlite3_backup* backup = sqlite3_backup_init(copy.db_, "main", db_, "main");
    // A failed backup_init leaves its error on the destination connection, so the copy reports it.
    if (!backup)
        copy.Fail();
    int rc;
    const QDeadlineTimer deadline(BusyTimeoutMs);
    do {
        // -1 copies every remaining page in one step; only a lock makes the loop retry, for up to
        // BusyTimeoutMs.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !deadline.hasExpired());
    const int finished = sqlite3_backup_finish(backup);
    // After SQLITE_DONE, finish's result decides success; a step error or an expired wait keeps
    // the step's code.
    rc = rc == SQLITE_DONE ? finished : rc;
    if (rc != SQLITE_OK)
        throw ESqliteError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    // The copy is a file on its own, to be renamed: no journal may stay beside its name.
    copy.Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

SqliteStatement::SqliteStatement(const SqliteFile& file, const QString& sql) : file_(file)
{
    const QByteArray text = sql.toUtf8();
    // The byte length is passed, so the text needs no terminating zero.
    if (sqlite3_prepare_v2(file.Handle(), text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
        file.Fail();
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt_);
}

void SqliteStatement::Bind(int index, const QVariant& v)
{
    int rc;
    if (v.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        // Bool binds as 0 or 1. Any type not listed, a QString or a QDate for example, binds as
        // its toString text.
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt_, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            // An empty blob stays a blob; a null pointer would bind null.
            const QByteArray bytes = v.toByteArray();
            rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                                 : sqlite3_bind_blob64(stmt_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                                       SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes before the local QByteArray is
            // destroyed.
            rc = sqlite3_bind_text64(stmt_, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK)
        file_.Fail();
}

void SqliteStatement::BindAll(const QList<QVariant>& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        Bind(int(i) + 1, values[i]);
}

bool SqliteStatement::Step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any code other than ROW or DONE throws, and the statement must be reset before it can run
    // again.
    file_.Fail();
}

void SqliteStatement::Reset()
{
    // clear_bindings sets every parameter to NULL, so the next Bind starts from no values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(stmt_);
}

QVariant SqliteStatement::Column(int index) const
{
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        // Integers always come back as qint64, whatever the column's declared type.
        return QVariant(qint64(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        const int size = sqlite3_column_bytes(stmt_, index);
        return QVariant(QString::fromUtf8(text, size));
    }
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, index)),
                                   sqlite3_column_bytes(stmt_, index)));
    default:
        // SQL NULL becomes an invalid QVariant, for which isNull() is true, and Bind turns it back
        // into NULL.
        return QVariant();
    }
}

}  // namespace db
