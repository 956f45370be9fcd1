#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace journal {

class Database;

// Reads a journal window again when other programs sharing the server change the journal:
// shortly after their notice, and never under an open dialog (a reason being typed for a
// row must stay with that row): then once the dialog closes.
class JournalChanges : public QObject {
public:
    JournalChanges(Database& db, std::function<void()> readAgain, QObject* parent);

private:
    // Follows the connection's socket, which a lost connection takes away.
    void Watch();
    void Arrived();
    void ReadAgainWhenFree();

    Database& db_;
    std::function<void()> readAgain_;
    QSocketNotifier* notifier_ = nullptr;
    int socket_ = -1;
    QTimer* pending_;
};

}  // namespace journal
