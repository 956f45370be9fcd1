#include "JournalChanges.h"

#include "JournalDatabase.h"
#include "ui/Application.h"

#include <QApplication>
#include <QTimer>

namespace journal {

JournalChanges::JournalChanges(Database& db, std::function<void()> readAgain, QObject* parent)
    : QObject(parent), db_(db), readAgain_(std::move(readAgain)), pending_(new QTimer(this)), look_(new QTimer(this))
{
    pending_->setSingleShot(true);
    connect(pending_, &QTimer::timeout, this, &JournalChanges::ReadAgainWhenFree);
    // Several programs' notices in a row make one reading.
    db.FollowOtherPrograms(this, [this] { pending_->start(50); });
    if (!db.ArchiveOnServer()) {
        connect(look_, &QTimer::timeout, this, &JournalChanges::Look);
        // What the window shows now is the starting point.
        Look();
        look_->start(LookEveryMs);
    }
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
}

}  // namespace journal
