#pragma once

#include "Engine.h"

struct sqlite3;

namespace db {

// An SQLite 3 file. It is opened, never created: a missing file is an error. A write that
// meets another process's lock waits a few seconds before it gives up.
class SqliteEngine : public Engine {
public:
    static constexpr int BusyTimeoutMs = 5000;

    SqliteEngine(const QString& path, bool readOnly);
    ~SqliteEngine() override;

    TableData ReadTable(const QString& table) override;
    StoredRow Insert(const QString& table, const QList<ColumnInfo>& columns,
                     const RowValues& values) override;
    StoredRow Update(const QString& table, const QList<ColumnInfo>& columns,
                     const StoredRow& original, const RowValues& values) override;
    void Delete(const QString& table, const QList<ColumnInfo>& columns,
                const StoredRow& original) override;

private:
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

    sqlite3* db_ = nullptr;
};

// An identifier as SQL text.
QString QuoteIdentifier(const QString& name);

}  // namespace db
