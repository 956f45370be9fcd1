/*
 * WaitFor runs a piece of work on a detached thread while the calling thread spins a local event
 * loop that checks the job every 20 ms. Once quietMs passes, it shows a modal wait window with a
 * busy bar and a cancel button; once limitMs passes, it gives up. The Job is shared through a
 * shared_ptr, so a job that has been given up outlives the call, and its mutex guards finished,
 * givenUp and error between the two threads. On return, a failure in the work is rethrown; a job
 * that was given up throws ETimedOut or EAbort, and its abandoned callback later runs on the
 * worker thread.
 */
#include "Waiting.h"

#include "Application.h"
#include "rtl/Cancel.h"
#include "rtl/Exception.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>
#include <thread>

namespace ui {

namespace {

// One work at a time: a work given up still holds the other program until it answers, and
// the next one waits behind it instead of talking to that program at the same time.
std::mutex& WorkerTurn()
{
    static std::mutex turn;
    return turn;
}

struct Job {
    std::function<void()> work;
    std::function<void()> abandoned;
    // Shared, and set when the job is given up; it is handed to rtl::SetThreadCancelFlag only
    // while the work runs.
    std::shared_ptr<std::atomic_bool> cancel = std::make_shared<std::atomic_bool>(false);
    std::mutex mutex;
    bool finished = false;
    bool givenUp = false;
    std::exception_ptr error;
};

void RunOnWorker(const std::shared_ptr<Job>& job)
{
    std::thread([job] {
        // The turn is held through the work and the abandoned callback, so a later worker waits
        // for both.
        const std::lock_guard turn(WorkerTurn());
        std::exception_ptr error;
        // A job given up before its turn came does not run, but it is still marked finished and
        // its abandoned callback still runs.
        if (!job->cancel->load()) {
            rtl::SetThreadCancelFlag(job->cancel);
            try {
                job->work();
            } catch (...) {
                error = std::current_exception();
            }
            rtl::SetThreadCancelFlag(nullptr);
        }
        bool givenUp = false;
        {
            const std::lock_guard lock(job->mutex);
            job->error = error;
            job->finished = true;
            givenUp = job->givenUp;
        }
        if (givenUp && job->abandoned) {
            try {
                job->abandoned();
            } catch (...) {
                // Nobody is left to tell.
            }
        }
    }).detach();
}

// Swallows the user's input to every window but the wait window while the wait lasts.
class InputBlocker : public QObject {
public:
    QPointer<QWidget> allowed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::Close: {
            auto* widget = qobject_cast<QWidget*>(watched);
            // The wait window and everything inside it pass; every other widget loses the input,
            // closing included.
            if (allowed && widget && (widget == allowed || allowed->isAncestorOf(widget)))
                return false;
            // Qt's own windows (a window handle) pass; only widgets are the user's targets.
            return widget != nullptr;
        }
        default:
            return false;
        }
    }
};

// Only one wait window at a time: a wait that starts while one is shown does not show another.
QPointer<QDialog> currentWindow;

QDialog* MakeWindow(const QString& what, QEventLoop& loop)
{
    // Without a close-button hint the title bar shows no close button, so cancel and Esc are the
    // only ways to close the window.
    auto* window = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setObjectName(QStringLiteral("waitWindow"));
    window->setWindowTitle(Application ? Application->Title : QString());
    window->setWindowModality(Qt::ApplicationModal);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(QStringLiteral("Ожидание: %1…").arg(what), window);
    label->setObjectName(QStringLiteral("waitText"));
    label->setWordWrap(true);
    layout->addWidget(label);
    // A bar that moves while the work goes on: the program is not stuck.
    auto* bar = new QProgressBar(window);
    bar->setObjectName(QStringLiteral("waitBar"));
    // A range of 0 to 0 makes the bar a moving busy indicator.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), window);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setDefault(true);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    // What the work has not finished when the loop ends is given up; Esc is "Отмена" too.
    QObject::connect(cancel, &QPushButton::clicked, &loop, &QEventLoop::quit);
    QObject::connect(window, &QDialog::rejected, &loop, &QEventLoop::quit);
    window->setMinimumWidth(320);
    return window;
}

}  // namespace

QWidget* CurrentWaitWindow()
{
    return currentWindow;
}

void WaitFor(const WaitRequest& request, std::function<void()> work, std::function<void()> abandoned)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->abandoned = std::move(abandoned);

    QEventLoop loop;
    InputBlocker blocker;
    qApp->installEventFilter(&blocker);
    bool timedOut = false;
    bool busyCursor = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        {
            // Finishing is checked before the limit, so work that ends in the same tick as the
            // limit still counts as done.
            const std::lock_guard lock(job->mutex);
            if (job->finished) {
                loop.quit();
                return;
            }
        }
        if (elapsed.elapsed() >= request.limitMs) {
            timedOut = true;
            loop.quit();
        } else if (elapsed.elapsed() >= request.quietMs && !currentWindow) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            busyCursor = true;
            currentWindow = MakeWindow(request.what, loop);
            blocker.allowed = currentWindow.data();
            currentWindow->show();
        }
    });

    // The worker starts before polling begins; the first check comes 20 ms later.
    RunOnWorker(job);
    poll.start();
    loop.exec();
    poll.stop();

    qApp->removeEventFilter(&blocker);
    if (currentWindow) {
        // Cut off so that a rejected signal that close may emit no longer reaches the loop.
        currentWindow->disconnect(&loop);
        currentWindow->close();
        // Deleted at once, not left for a later pass of the event loop; the guarded pointer then
        // reads as null.
        delete currentWindow.data();
    }
    if (busyCursor)
        QApplication::restoreOverrideCursor();

    {
        const std::lock_guard lock(job->mutex);
        // Work still running is marked given up and asked to stop; under the lock, the worker
        // cannot finish in between.
        if (!job->finished) {
            job->givenUp = true;
            job->cancel->store(true);
        }
    }
    if (job->givenUp) {
        // timedOut tells the limit apart from the cancel button or Esc.
        if (timedOut)
            throw rtl::ETimedOut(request.limitMessage);
        throw rtl::EAbort(QStringLiteral("Ожидание отменено"));
    }
    // A failure inside the work is rethrown on the calling thread.
    if (job->error)
        std::rethrow_exception(job->error);
}

}  // namespace ui
