#include "JournalChanges.h"

#include "JournalDatabase.h"
#include "ui/Application.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace journal {

JournalChanges::JournalChanges(Database& db, std::function<void()> readAgain, QObject* parent)
    : QObject(parent), db_(db), readAgain_(std::move(readAgain)), pending_(new QTimer(this))
{
    pending_->setSingleShot(true);
    connect(pending_, &QTimer::timeout, this, &JournalChanges::ReadAgainWhenFree);
    Watch();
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
