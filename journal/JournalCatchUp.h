#pragma once

#include <QString>
#include <functional>

class QObject;

namespace journal {

class Database;

// Lets the windows of `db` hand its long catch-ups to a thread of their own: the changes
// noted are taken in over a connection of that thread's, one catch-up at a time per database
// whatever window asked; the windows read on meanwhile. Once it is over, `readAgain` is
// called from the event loop while `window` exists, after `db` is told. An error is reported
// as any other; the program waits for a catch-up under way when it ends, stopping it early.
void CatchUpInBackground(Database& db, bool readOnly, QObject* window, std::function<void()> readAgain);

}  // namespace journal
