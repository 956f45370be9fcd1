#pragma once

#include "rtl/Exception.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QList>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// An error the SQLite engine reported, with its result code, so that callers can tell a lock
// from damage without reading the text.
class ESqliteError : public rtl::EDatabaseError {
public:
    ESqliteError(QString message, int code) : rtl::EDatabaseError(std::move(message)), code_(code) {}
    const char* ClassName() const override { return "EDatabaseError"; }
    // The extended result code; PrimaryCode() without its extension.
    int Code() const { return code_; }
    int PrimaryCode() const { return code_ & 0xff; }

private:
    int code_;
};

// An identifier as SQL text, for both engines.
QString QuoteIdentifier(const QString& name);
// The bytes the file system knows the file by.
QByteArray FileNameBytes(const QString& path);

// Every connection of the program to an SQLite file. A connection that may write does so
// durably: the rollback journal is truncated and synced at each commit (journal_mode
// TRUNCATE, synchronous FULL). Deleting the journal instead would leave the commit undone
// until the folder itself is synced, and write-ahead logging is unsafe on a shared network
// folder; neither mode is stored in the file, so other programs open it as usual. A write that
// meets another program's lock waits BusyTimeoutMs before it fails.
class SqliteFile {
public:
    enum class Access { ReadOnly, ReadWrite, Create };
    static constexpr int BusyTimeoutMs = 5000;

    // Reads the file's schema at once, waiting up to `openWaitMs` for a program that holds
    // the file, with this program's events handled meanwhile. Throws ESqliteError when the
    // file cannot be opened or is no database; nothing stays open then.
    SqliteFile(const QString& path, Access access, int openWaitMs = BusyTimeoutMs);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    sqlite3* Handle() const { return db_; }
    const QString& Path() const { return path_; }

    // Runs statements without results.
    void Exec(const QString& sql);
    // The engine's last error as an exception.
    [[noreturn]] void Fail() const;
    int ErrorCode() const;
    QString ErrorMessage() const;
    qint64 LastInsertRowid() const;
    int Changes() const;
    // Whether the engine itself took the file as one it may not write.
    bool EngineReadOnly() const;

    // Copies the whole database into `target`, made or overwritten, in one step under one
    // read lock: a consistent copy while other programs write.
    void BackUpTo(const QString& target) const;

private:
    bool UseDurableWrites();

    QString path_;
    sqlite3* db_ = nullptr;
};

// A prepared statement that finalizes itself. Values are bound to `?` marks in order: null,
// whole numbers, doubles, byte arrays as blobs, anything else as text. Columns come back as
// qint64, double, QString, QByteArray or a null QVariant.
class SqliteStatement {
public:
    SqliteStatement(const SqliteFile& file, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* Handle() const { return stmt_; }

    void Bind(int index, const QVariant& value);
    void BindAll(const QList<QVariant>& values);
    // True while there is a row; errors are the engine's.
    bool Step();
    // Ready to run again with new values.
    void Reset();

    int ColumnCount() const;
    QVariant Column(int index) const;

private:
    const SqliteFile& file_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace db
