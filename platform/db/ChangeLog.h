#pragma once

#include "Engine.h"

#include <memory>

namespace db {

// One write of a table's row as the engine made it: no `before` for an insert, no `after`
// for a delete. Values are as stored.
struct RowChange {
    QString table;
    const QList<ColumnInfo>& columns;
    const StoredRow* before = nullptr;
    const StoredRow* after = nullptr;
};

// Keeps a record of every write an engine makes, inside the write's own transaction: the
// record and the write are stored together or not at all, and what Record throws undoes
// the write. It runs its statements through the engine's Query.
class ChangeLog {
public:
    virtual ~ChangeLog();
    virtual void Record(Engine& engine, const RowChange& change) = 0;
};

// The change log every engine's writes go to; none until the program installs one at
// start-up (nullptr removes it).
void InstallChangeLog(std::shared_ptr<ChangeLog> log);
std::shared_ptr<ChangeLog> InstalledChangeLog();

}  // namespace db
