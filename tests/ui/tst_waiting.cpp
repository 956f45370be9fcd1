// Waiting for another program: the work on its worker thread, the wait window, the busy
// cursor, the user's input meanwhile, "Отмена" and the time limit, with real threads.
#include "rtl/Cancel.h"
#include "rtl/Exception.h"
#include "ui/Waiting.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace {

// A work that does not answer until it is let go, as an office stopped by a signal.
class Gate {
public:
    void Wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    void Open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Once the wait window shows: what it says, whether the cursor is busy, and then `act`.
struct WhileWaiting {
    QString text;
    bool busy = false;
    QTimer timer;

    explicit WhileWaiting(std::function<void(QWidget*)> act)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            QWidget* window = ui::CurrentWaitWindow();
            if (!window || !window->isVisible() || !text.isEmpty())
                return;
            text = window->findChild<QLabel*>(QStringLiteral("waitText"))->text();
            busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            act(window);
        });
        timer.start();
    }
};

template <typename E>
QString Raised(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<nothing raised>");
}

ui::WaitRequest Request()
{
    ui::WaitRequest request;
    request.what = QStringLiteral("программа отвечает");
    request.quietMs = 100;
    request.limitMs = 5000;
    request.limitMessage = QStringLiteral("Программа не ответила");
    return request;
}

}  // namespace

class WaitingTest : public QObject {
    Q_OBJECT

private slots:
    // A quick answer shows nothing; the work runs on another thread and its error passes on.
    void quickWork()
    {
        Qt::HANDLE worker = nullptr;
        ui::WaitFor(Request(), [&] { worker = QThread::currentThreadId(); });
        QVERIFY(worker && worker != QThread::currentThreadId());
        QVERIFY(!ui::CurrentWaitWindow());
        QCOMPARE(Raised<rtl::Exception>([] {
                     ui::WaitFor(Request(), [] { throw rtl::EDatabaseError(QStringLiteral("сбой")); });
                 }),
                 QStringLiteral("сбой"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // "Отмена" and the limit end a wait the work does not end: the silent abort, or the
    // limit's message. The work given up makes no further step once it returns, the
    // abandoned handler then runs, and the next work waits for it.
    void givingUp_data()
    {
        QTest::addColumn<bool>("byCancel");
        QTest::newRow("Отмена") << true;
        QTest::newRow("limit") << false;
    }
    void givingUp()
    {
        QFETCH(bool, byCancel);
        auto gate = std::make_shared<Gate>();
        auto steps = std::make_shared<std::atomic_int>(0);
        auto abandoned = std::make_shared<std::atomic_bool>(false);
        ui::WaitRequest request = Request();
        if (!byCancel)
            request.limitMs = 600;
        WhileWaiting watch([byCancel](QWidget* window) {
            if (byCancel)
                QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        });
        const auto wait = [&] {
            ui::WaitFor(
                request,
                [gate, steps] {
                    gate->Wait();
                    ++*steps;
                    rtl::CheckCancelled();
                    ++*steps;
                },
                [abandoned] { *abandoned = true; });
        };
        if (byCancel)
            QCOMPARE(Raised<rtl::EAbort>(wait), QStringLiteral("Ожидание отменено"));
        else
            QCOMPARE(Raised<rtl::ETimedOut>(wait), QStringLiteral("Программа не ответила"));
        QCOMPARE(watch.text, QStringLiteral("Ожидание: программа отвечает…"));
        QVERIFY(watch.busy);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!ui::CurrentWaitWindow());
        QCOMPARE(steps->load(), 0);
        QVERIFY(!*abandoned);

        gate->Open();
        ui::WaitFor(Request(), [] {});
        QCOMPARE(steps->load(), 1);
        QVERIFY(*abandoned);
    }

    // Clicks and keys given while waiting go nowhere, then or later; timers go on.
    void inputWhileWaiting()
    {
        QWidget other;
        auto* button = new QPushButton(QStringLiteral("Удалить"), &other);
        auto* edit = new QLineEdit(&other);
        edit->move(0, 40);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);

        auto gate = std::make_shared<Gate>();
        WhileWaiting watch([&](QWidget*) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClicks(edit, QStringLiteral("99"));
            QTest::keyClick(button, Qt::Key_Space);
            gate->Open();
        });
        ui::WaitFor(Request(), [gate] { gate->Wait(); });
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(clicks, 0);
        QCOMPARE(edit->text(), QString());
        QVERIFY(ticks > 10);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    WaitingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waiting.moc"
