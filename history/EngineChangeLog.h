#pragma once

#include "History.h"
#include "db/ChangeLog.h"

#include <memory>

namespace history {

// The history of every write the data module's engines make to the program's tables:
// installed at start-up, it writes the change's rows in the write's own transaction.
class EngineChangeLog : public db::ChangeLog {
public:
    void Record(db::Engine& engine, const db::RowChange& change) override;
};

// An engine's connection as the history reads and writes it.
std::unique_ptr<Sql> SqlOf(db::Engine& engine);

// Installs it for every engine opened from now on (and already open).
void KeepHistoryOfChanges();

}  // namespace history
