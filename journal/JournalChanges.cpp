#include "JournalChanges.h"

#include "JournalDatabase.h"
#include "ui/Application.h"

#include <QApplication>
#include <QTimer>

namespace journal {

JournalChanges::JournalChanges(Database& db, std::function<void()> readAgain, QObject* parent)
    : QObject(parent), readAgain_(std::move(readAgain)), pending_(new QTimer(this))
{
    pending_->setSingleShot(true);
    connect(pending_, &QTimer::timeout, this, &JournalChanges::ReadAgainWhenFree);
    // Several programs' notices in a row make one reading.
    db.FollowOtherPrograms(this, [this] { pending_->start(50); });
}

void JournalChanges::ReadAgainWhenFree()
{
    if (QApplication::activeModalWidget()) {
        pending_->start(250);
        return;
    }
    ui::Application->Dispatch(readAgain_);
}

}  // namespace journal
