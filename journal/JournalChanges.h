#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace journal {

class Database;

// Reads a journal window again when other programs sharing the server change the journal, and
// when the server is back after it went away: shortly after, and never under an open dialog
// (a reason being typed for a row must stay with that row): then once the dialog closes.
class JournalChanges : public QObject {
public:
    JournalChanges(Database& db, std::function<void()> readAgain, QObject* parent);

private:
    void ReadAgainWhenFree();

    std::function<void()> readAgain_;
    QTimer* pending_;
};

}  // namespace journal
