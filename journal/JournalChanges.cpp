#include "JournalChanges.h"

#include "JournalDatabase.h"
#include "ui/Application.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace journal {

JournalChanges::JournalChanges(Database& db, std::function<void()> readAgain, QObject* parent)
    : QObject(parent), db_(db), readAgain_(std::move(readAgain)), pending_(new QTimer(this)), look_(new QTimer(this))
{
    pending_->setSingleShot(true);
    connect(pending_, &QTimer::timeout, this, &JournalChanges::ReadAgainWhenFree);
    connect(look_, &QTimer::timeout, this, &JournalChanges::Look);
    Watch();
    if (socket_ < 0) {
        // What the window shows now is the starting point.
        Look();
        look_->start(LookEveryMs);
    }
}

void JournalChanges::Watch()
{
    const int socket = db_.NotificationSocket();
    if (socket == socket_)
        return;
    delete notifier_;
    notifier_ = nullptr;
    socket_ = socket;
    if (socket_ >= 0) {
        notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &JournalChanges::Arrived);
    }
}

void JournalChanges::Arrived()
{
    // Several programs' notices in a row make one reading.
    if (db_.TakeOtherProgramsChanges())
        pending_->start(50);
    Watch();
}

void JournalChanges::Look()
{
    try {
        if (db_.TakeOtherProgramsChanges())
            pending_->start(50);
    } catch (const std::exception&) {
        // A file held by a writer, or away for a moment: the next look tells.
    }
}

void JournalChanges::ReadAgainWhenFree()
{
    if (QApplication::activeModalWidget()) {
        pending_->start(250);
        return;
    }
    ui::Application->Dispatch(readAgain_);
    Watch();
}

}  // namespace journal
