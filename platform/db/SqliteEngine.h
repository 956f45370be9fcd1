#pragma once

#include "Engine.h"
#include "SqliteFile.h"

#include <memory>

namespace db {

// An SQLite 3 file as the table cursors use it. It is opened, never created: a missing or empty
// file is an error. A write that meets another process's lock waits a few seconds before it
// gives up; so does opening a file another program holds, handling the program's events
// meanwhile. A write returns only once it is on disk (see SqliteFile).
class SqliteEngine : public Engine {
public:
    static constexpr int BusyTimeoutMs = SqliteFile::BusyTimeoutMs;
    // How long opening checks the file's integrity before it trusts the rest unchecked.
    static constexpr int QuickCheckBudgetMs = 300;

    SqliteEngine(const QString& path, bool readOnly, int openWaitMs = BusyTimeoutMs);
    ~SqliteEngine() override;

    TableRows ReadRows(const QString& table) override;
    // A table's columns as ReadRows describes them, without its rows.
    QList<ColumnInfo> Columns(const QString& table);
    StoredRow Insert(const QString& table, const QList<ColumnInfo>& columns,
                     const RowValues& values) override;
    StoredRow Update(const QString& table, const QList<ColumnInfo>& columns,
                     const StoredRow& original, const RowValues& values) override;
    void Delete(const QString& table, const QList<ColumnInfo>& columns,
                const StoredRow& original) override;
    bool ReadRowAgain(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original,
                      StoredRow* row) override;

    bool ReadOnlyFile() const override { return readOnlyFile_; }
    QString Damage() const override { return damage_; }
    bool IsFile() const override { return true; }
    void BackUpTo(const QString& file) override;
    QList<RowValues> Query(const QString& sql, const RowValues& arguments = {}) override;

private:
    // Row by row, the rows that cannot be read are passed over and counted.
    TableRows ReadWholeTable(const QString& table, bool rowByRow);
    // Throws the message the user reads for a file that cannot be read at all.
    [[noreturn]] void FailToOpen(int rc, const QString& engineText);
    // The first problem a quick integrity check finds within its budget; empty when none.
    QString QuickCheck();
    void CheckWritable() const;
    [[noreturn]] void Fail() const;
    void Exec(const char* sql);
    template <typename Body>
    auto InTransaction(Body body);
    bool ReadRowWhere(const QString& table, const QList<ColumnInfo>& columns,
                      const QString& where, const RowValues& arguments, StoredRow* row);
    // An update or delete that found no row still holding the values read: tells whether
    // another user changed the row or deleted it.
    [[noreturn]] void RefuseWrite(const QString& table, const QList<ColumnInfo>& columns,
                                  const StoredRow& original);

    QString path_;
    std::unique_ptr<SqliteFile> file_;
    sqlite3* db_ = nullptr;
    bool readOnlyFile_ = false;
    QString damage_;
};

}  // namespace db
