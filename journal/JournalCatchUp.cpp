/*
 * Runs a database's long catch-up on a thread of its own, with one job per database path and any
 * number of windows waiting on it. CatchUpInBackground either adds the window as a waiter to a
 * running job or starts a new one. The thread opens its own Database, takes in the changes, and
 * queues Finish on the event loop unless it was stopped. Finish joins the thread, calls each
 * waiter whose window still exists, and then reports any error. StopAll, registered once as a post
 * routine, sets every stop flag and joins all the threads.
 */
#include "JournalCatchUp.h"

#include "JournalDatabase.h"
#include "ui/Application.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <atomic>
#include <memory>
#include <thread>

namespace journal {

namespace {

struct Waiter {
    QPointer<QObject> window;
    std::function<void()> done;
};

struct Job {
    std::thread thread;
    std::atomic<bool> stop = false;
    std::exception_ptr error;
    QList<Waiter> waiters;
};

// The catch-ups under way, by database.
QHash<QString, std::shared_ptr<Job>>& Jobs()
{
    static QHash<QString, std::shared_ptr<Job>> jobs;
    return jobs;
}

void StopAll()
{
    for (const std::shared_ptr<Job>& job : Jobs())
        job->stop = true;
    for (const std::shared_ptr<Job>& job : Jobs())
        job->thread.join();
    Jobs().clear();
}

void Finish(const QString& path)
{
    // The job is taken out of the map first, so a catch-up asked for during the callbacks starts a
    // new job.
    const std::shared_ptr<Job> job = Jobs().take(path);
    if (!job)
        return;
    job->thread.join();
    for (const Waiter& waiter : job->waiters)
        if (waiter.window)
            waiter.done();
    if (job->error)
        ui::Application->HandleException(job->error);
}

}  // namespace

void CatchUpInBackground(Database& db, bool readOnly, QObject* window, std::function<void()> readAgain)
{
    const QString path = db.Path();
    // Tells db it has caught up before the window reads again.
    Waiter waiter{window, [&db, readAgain = std::move(readAgain)] {
                      db.CaughtUp();
                      readAgain();
                  }};
    if (const std::shared_ptr<Job> running = Jobs().value(path)) {
        running->waiters << waiter;
        return;
    }
    static const bool stopsAtExit = (qAddPostRoutine(StopAll), true);
    Q_UNUSED(stopsAtExit);
    auto job = std::make_shared<Job>();
    job->waiters << waiter;
    Jobs().insert(path, job);
    Job* raw = job.get();
    job->thread = std::thread([raw, path, readOnly] {
        try {
            Database(path, readOnly).TakeInChanges(raw->stop);
        } catch (...) {
            raw->error = std::current_exception();
        }
        // A stopped job queues nothing, since StopAll joins it instead.
        if (!raw->stop)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [path] { Finish(path); }, Qt::QueuedConnection);
    });
}

}  // namespace journal
