#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace journal {

class Database;

// Reads a journal window again when the journal changes, by another program or another
// window: on a server shortly after its notice and when the server is back after it went away,
// on a file once a look at it finds a change; never under an open dialog (a reason being typed
// for a row must stay with that row): then once the dialog closes.
class JournalChanges : public QObject {
public:
    JournalChanges(Database& db, std::function<void()> readAgain, QObject* parent);

    // How often a file is looked at, in milliseconds.
    static constexpr int LookEveryMs = 1000;

private:
    void Look();
    void ReadAgainWhenFree();

    Database& db_;
    std::function<void()> readAgain_;
    QTimer* pending_;
    QTimer* look_;
};

}  // namespace journal
