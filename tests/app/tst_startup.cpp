// The program's start-up, splash window, handover and end, on the real units.
#include "../db/DbTestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit8.h"
#include "Unit9.h"
#include "Units.h"
#include "db/DatabaseFile.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/StandardClasses.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

// Every message box the hook has answered in this process, in the order shown; tests that count
// boxes after start-up clear it first.
QList<ui::MessageBoxRequest> gBoxes;

// Each box is answered OK and also printed to stdout as one "BOX caption|text" line, which
// RunChild in the parent process parses; the fflush pushes each line into the pipe at once rather
// than leaving it in stdio's buffer.
void RecordBoxes()
{
    ui::SetMessageBoxHook([](const ui::MessageBoxRequest& r) {
        gBoxes << r;
        // Percent-encoding keeps newlines in the text, such as the "\r\n" of the fatal message,
        // from splitting the record over several lines. The caption is printed as it stands.
        std::printf("BOX %s|%s\n", qPrintable(r.caption), qPrintable(r.text.toUtf8().toPercentEncoding()));
        std::fflush(stdout);
        return int(ui::mbOK);
    });
}

// A form whose description resource is expected to fail while loading;
// fatalStartupErrorEndsWithExitCodeOne expects an EReadError about Image1.Picture.
class TBrokenForm : public ui::TForm {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/forms/Broken.form")

public:
    using ui::TForm::TForm;
};

// Runs in a child process: the whole program, its main window closed once it is shown.
int RunClosingScenario()
{
    // The child builds its own application object because main skips QApplication for scenario
    // flags, and a process holds only one application instance.
    ui::TApplication application;
    RecordBoxes();
    QTimer poll;
    // Checked every 100 ms so the close comes only after the splash has handed over to Form1;
    // N2Click is then expected to end RunProgram with exit code 0.
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (Form1 && Form1->Visible())
            Form1->N2Click(nullptr);
    });
    poll.start(100);
    // RunProgram's return value becomes the process exit code that RunChild reads.
    return ui::RunProgram(StartUp, ShutDown);
}

// Runs in a child process: a window whose description cannot be read at start-up.
int RunFatalScenario()
{
    // Unlike the real StartUp, this scenario registers the standard classes, sets the title and
    // creates only the broken form, with an empty shutdown step, so the only failure possible is
    // the form's own.
    ui::TApplication application;
    RecordBoxes();
    return ui::RunProgram([] {
        ui::RegisterStandardClasses();
        ui::Application->Title = QStringLiteral("OVAST");
        TBrokenForm* broken = nullptr;
        // CreateForm loads the description here; the failure is expected to become one
        // "Application Error" box and exit code 1.
        ui::Application->CreateForm(broken);
    }, [] {});
}

// What a child process left behind: its exit code and each box as "caption|text".
struct ChildRun {
    int exitCode;
    QStringList boxes;
};

// Runs this same test executable with a scenario flag, which main dispatches on. The child
// inherits the current folder, so callers set QDir::setCurrent to pick the database folder first.
ChildRun RunChild(const QString& scenario)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {scenario});
    child.waitForFinished(30000);
    ChildRun run{child.exitCode(), {}};
    // Splitting on '\n' is enough because the text is percent-encoded. The caption runs up to the
    // first '|'; for example, "BOX OVAST|a%0Ab" becomes "OVAST|a\nb".
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("BOX "))
            run.boxes << QString::fromUtf8(line.mid(4, line.indexOf('|') - 4)) + u'|'
                             + QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(line.indexOf('|') + 1)));
    return run;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // The program is started once, in this process, for every test below. QTest runs the slots in
    // declaration order, and later ones depend on earlier state, for example the splash still
    // being shown until handoverAfterFiveSeconds.
    void initTestCase()
    {
        // The program finds its database in the current folder; the child runs inherit it.
        QVERIFY(dir_.isValid());
        // A demo database under the file name the program looks for in its current folder.
        ExecSql(dir_.filePath(QStringLiteral("ovast 2 ver.mdb")), DemoSql());
        QDir::setCurrent(dir_.path());
        application_ = new ui::TApplication;
        RecordBoxes();
        StartUp();
        QVERIFY2(gBoxes.isEmpty(), qPrintable(gBoxes.value(0).text));
        QVERIFY(DataModule2->ADOTable10->Active());
    }

    // The first start of the day leaves a copy of the database in the folder beside it.
    void startMakesTheDaysBackup()
    {
        // The backup is named by today's ISO date inside the "Резервные копии" folder next to the
        // database.
        const QString backup = dir_.filePath(QStringLiteral("Резервные копии/ovast 2 ver %1.mdb")
                                                 .arg(QDate::currentDate().toString(Qt::ISODate)));
        QVERIFY(QFile::exists(backup));
        sqlite3* handle = nullptr;
        // The copy is opened read-only through SQLite to show that it is a readable database with
        // rows in "дата", not just a file of the right name.
        QCOMPARE(sqlite3_open_v2(backup.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(handle, "SELECT count(*) FROM \"дата\"", -1, &count, nullptr);
        QCOMPARE(sqlite3_step(count), SQLITE_ROW);
        QVERIFY(sqlite3_column_int(count, 0) > 0);
        sqlite3_finalize(count);
        sqlite3_close(handle);
    }

    // The windows and the data module go in reverse order of creation.
    void cleanupTestCase()
    {
        QStringList destroyed;
        // Names are read before destruction because, by the time QObject::destroyed fires, the
        // derived parts of the object are gone. The lambdas run synchronously inside DestroyForms,
        // while `destroyed` is still alive.
        for (ui::TComponent* c : ui::Application->Components()) {
            const QString name = c->Name();
            connect(c, &QObject::destroyed, this, [&destroyed, name] { destroyed << name; });
        }
        ui::Application->DestroyForms();
        // This is exactly the reverse of the creation order checked in createsEveryObjectInOrder.
        QCOMPARE(destroyed, QStringList({"Form9", "Form8", "Form7", "Form6", "Form5", "Form4",
                                         "Form3", "DataModule2", "Form1"}));
        // ShutDown runs only after every form and the data module are gone.
        ShutDown();
        delete application_;
    }

    void createsEveryObjectInOrder()
    {
        QStringList names;
        for (ui::TComponent* c : ui::Application->Components())
            names << c->Name();
        QCOMPARE(names, QStringList({"Form1", "DataModule2", "Form3", "Form4", "Form5", "Form6",
                                     "Form7", "Form8", "Form9"}));
        QCOMPARE(ui::Application->MainForm(), Form1);
        QCOMPARE(ui::Application->Title, QStringLiteral("OVAST"));
        // Right after start-up only the splash is visible.
        QVERIFY(Form9->Visible());
        for (ui::TComponent* c : ui::Application->Components())
            if (auto* form = qobject_cast<ui::TForm*>(c); form && form != Form9)
                QVERIFY2(!form->Visible(), qPrintable(form->Name()));
    }

    void splashWindowAsDesigned()
    {
        QCOMPARE(Form9->BorderStyle(), ui::TForm::bsNone);
        QCOMPARE(Form9->Window()->pos(), QPoint(406, 167));
        QCOMPARE(Form9->Window()->size(), QSize(164, 400));
        QCOMPARE(Form9->Image1->Widget()->size(), QSize(161, 380));
        QCOMPARE(Form9->ProgressBar1->Widget()->geometry(), QRect(0, 384, 161, 16));
        // Timer1's 5000 ms is the five seconds of the handover; Timer2's 40 ms drives the progress
        // bar.
        QVERIFY(Form9->Timer1->Running());
        QCOMPARE(Form9->Timer1->Interval(), 5000);
        QVERIFY(Form9->Timer2->Running());
        QCOMPARE(Form9->Timer2->Interval(), 40);
    }

    // The bar advances one step a tick, shows full from the maximum on, never restarts.
    void barFillsAndStaysFull()
    {
        // Waiting for at least three real ticks shows the timer is advancing the bar. Direct calls
        // then step it exactly once each.
        QTRY_VERIFY(Form9->ProgressBar1->Position() >= 3);
        const int before = Form9->ProgressBar1->Position();
        Form9->Timer2Timer(Form9->Timer2);
        QCOMPARE(Form9->ProgressBar1->Position(), before + 1);
        // 150 more steps take Position from at least 4 to at least 154, well past 100, while
        // Filled stays 1.0: no wrap back to empty.
        for (int i = 0; i < 150; ++i)
            Form9->Timer2Timer(Form9->Timer2);
        QVERIFY(Form9->ProgressBar1->Position() > 100);
        QCOMPARE(Form9->ProgressBar1->Filled(), 1.0);
    }

    // Any button, with any modifier keys, drags the splash window by its picture until the
    // button is released; a press on the bar does nothing.
    void dragSplashByItsPicture_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers();
        QTest::newRow("left with shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("left with ctrl and alt") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers();
        QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers();
    }
    void dragSplashByItsPicture()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        // Events go straight to the window, so the drag is measured against QCursor::pos() taken
        // at the press.
        QWidget* window = Form9->Window();
        const QPoint start = window->pos();
        QTest::mousePress(Form9->Image1->Widget(), button, modifiers, QPoint(50, 50));
        const QPoint grip = QCursor::pos();
        // A move with the button still held, 10 right and 20 down of the grip, is expected to move
        // the window by exactly that.
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 70), QPointF(grip + QPoint(10, 20)), Qt::NoButton, button, modifiers);
        QCoreApplication::sendEvent(window, &move);
        QCOMPARE(window->pos(), start + QPoint(10, 20));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 70), QPointF(grip + QPoint(10, 20)), button, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(window, &release);
        // The same move after the release must leave the window where it is, because the drag has
        // ended.
        QCoreApplication::sendEvent(window, &move);
        QCOMPARE(window->pos(), start + QPoint(10, 20));
        // Put back so each data row starts from the same position.
        window->move(start);

        // A press on the progress bar starts no drag, so the same move leaves the window alone.
        QTest::mousePress(Form9->ProgressBar1->Widget(), button, modifiers, QPoint(5, 5));
        QCoreApplication::sendEvent(window, &move);
        QCOMPARE(window->pos(), start);
    }

    // A close request before the five seconds only hides the splash; the main window still
    // comes when they are up, and the show handling sets today's date.
    void handoverAfterFiveSeconds()
    {
        // Closing before Timer1 fires only hides the splash: the application is not terminated and
        // the main window waits for the timer.
        Form9->Close();
        QVERIFY(!Form9->Visible());
        QVERIFY(!ui::Application->Terminated());
        QVERIFY(!Form1->Visible());
        // Seven seconds covers the five-second timer with margin, even though earlier tests
        // already used part of it.
        QTRY_VERIFY_WITH_TIMEOUT(Form1->Visible(), 7000);
        QVERIFY(!Form9->Visible());
        QVERIFY(!Form9->Timer1->Running());
        QCOMPARE(Form1->DateTimePicker2->Date(), rtl::Date());
        QCOMPARE(Form1->Caption(), QStringLiteral("Средства защиты"));
    }

    void menuShowsTheReferenceWindows()
    {
        // Each menu item is paired with the caption of the window it is expected to show.
        const struct { ui::TMenuItem* item; const char* caption; } items[] = {
            {Form1->N6, "Организация"}, {Form1->N7, "Средства защиты"},
            {Form1->N5, "Параметры испытания"}, {Form1->N8, "Заключение"},
            {Form1->N4, "Испытание провел"},
        };
        for (const auto& i : items) {
            i.item->Action()->trigger();
            bool shown = false;
            for (ui::TComponent* c : ui::Application->Components())
                if (auto* f = qobject_cast<ui::TForm*>(c); f && f != Form1 && f->Visible()
                    && f->Caption() == QString::fromUtf8(i.caption)) {
                    shown = true;
                    f->Close();
                    QVERIFY(!f->Visible());
                }
            QVERIFY2(shown, i.caption);
        }
        // Closing these windows must neither show Form8 nor end the program.
        QVERIFY(!Form8->Visible());
        QVERIFY(!ui::Application->Terminated());
    }

    // F1 in an open menu asks for the help file; a missing one is reported clearly.
    void helpKeyInAnOpenMenu()
    {
        // Cleared so that the count covers only this key press.
        gBoxes.clear();
        ui::Application->HelpFile = QStringLiteral("/nonexistent/файл справки.doc");
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // The F1 press is sent to the menu of N1's action, as if pressed while that menu is open.
        QCoreApplication::sendEvent(Form1->N1->Action()->menu(), &f1);
        QCOMPARE(gBoxes.size(), 1);
        QCOMPARE(gBoxes[0].text, QStringLiteral("Help file \"/nonexistent/файл справки.doc\" not found."));
    }

    void closingTheMainWindowEndsWithExitCodeZero()
    {
        // A normal run in the demo folder: it must end with exit code 0 and show no box at all.
        const ChildRun run = RunChild(QStringLiteral("--closing"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.boxes.isEmpty(), qPrintable(run.boxes.join(u'\n')));
    }

    // Started where there is no database: said once, not once per table, then the splash
    // and the main window as usual.
    void withoutADatabaseTheProgramStillComesUp()
    {
        QTemporaryDir empty;
        // The current folder is put back right after, because later child runs and this process's
        // own program rely on dir_.
        QDir::setCurrent(empty.path());
        const ChildRun run = RunChild(QStringLiteral("--closing"));
        QDir::setCurrent(dir_.path());
        QCOMPARE(run.exitCode, 0);
        // One box even though the program opens ten tables.
        QCOMPARE(run.boxes.size(), 1);
        // The expected text comes from db::MissingFileMessage for the path inside the empty
        // folder, behind the "OVAST" caption.
        const QString missing = db::MissingFileMessage(QDir(empty.path()).filePath(QStringLiteral("ovast 2 ver.mdb")));
        for (const QString& box : run.boxes)
            QCOMPARE(box, QStringLiteral("OVAST|") + missing);
    }

    // A backup that cannot be made is said once; the program comes up with its data.
    void failedBackupIsSaidOnceAndTheProgramGoesOn()
    {
        QTemporaryDir other;
        ExecSql(other.filePath(QStringLiteral("ovast 2 ver.mdb")), DemoSql());
        // A plain file takes the backup folder's name, so no folder can be made there and the
        // backup fails.
        QFile(other.filePath(QStringLiteral("Резервные копии"))).open(QIODevice::WriteOnly);
        QDir::setCurrent(other.path());
        const ChildRun run = RunChild(QStringLiteral("--closing"));
        QDir::setCurrent(dir_.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.boxes.size(), 1);
        QVERIFY2(run.boxes[0].startsWith(QStringLiteral("OVAST|Не удалось сделать резервную копию базы данных «ovast 2 ver.mdb»")),
                 qPrintable(run.boxes[0]));
    }

    // A report archived by a program killed before its journal row was written is said at
    // the next start, by name, and moved aside whole; the start after that says nothing.
    void reportWithoutItsRowIsSaidAtTheNextStart()
    {
        QTemporaryDir other;
        ExecSql(other.filePath(QStringLiteral("ovast 2 ver.mdb")), DemoSql());
        const QString name = QStringLiteral("2024-03-01 Перчатки № 7.pdf");
        QVERIFY(QDir().mkpath(other.filePath(QStringLiteral("Протоколы"))));
        // A minimal PDF in the report archive with no matching journal row.
        QFile pdf(other.filePath(QStringLiteral("Протоколы/") + name));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n%%EOF\n");
        pdf.close();
        QDir::setCurrent(other.path());
        // Two starts in a row: the first reports and moves the file, and the second, finding it
        // only in the subfolder, must report nothing.
        const ChildRun first = RunChild(QStringLiteral("--closing"));
        const ChildRun second = RunChild(QStringLiteral("--closing"));
        QDir::setCurrent(dir_.path());
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.boxes.size(), 1);
        QVERIFY2(first.boxes[0].startsWith(QStringLiteral("OVAST|В архиве протоколов есть протоколы, испытания которых "
                                                          "не записаны в журнал")),
                 qPrintable(first.boxes[0]));
        // The report is named in «» quotes.
        QVERIFY2(first.boxes[0].contains(u'«' + name + u'»'), qPrintable(first.boxes[0]));
        QVERIFY(QFile::exists(other.filePath(QStringLiteral("Протоколы/Без записи в журнале/") + name)));
        QVERIFY2(second.boxes.isEmpty(), qPrintable(second.boxes.join(u'\n')));
    }

    void fatalStartupErrorEndsWithExitCodeOne()
    {
        const ChildRun run = RunChild(QStringLiteral("--fatal"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.boxes.size(), 1);
        const QString box = run.boxes[0];
        // The module name in the message is the name of this test executable.
        QVERIFY2(box.startsWith(QStringLiteral("Application Error|Exception EReadError in module tst_startup at ")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral(".\r\nError reading Image1.Picture: JPEG error: ")), qPrintable(box));
        QVERIFY2(box.endsWith(QStringLiteral(".\r\n")), qPrintable(box));
    }

private:
    // The parent's current folder for the whole class: the demo database and its backups.
    QTemporaryDir dir_;
    ui::TApplication* application_ = nullptr;
};

int main(int argc, char** argv)
{
    // Scenario flags are checked before any QApplication is made, since each scenario builds its
    // own ui::TApplication.
    if (argc > 1 && qstrcmp(argv[1], "--closing") == 0)
        return RunClosingScenario();
    if (argc > 1 && qstrcmp(argv[1], "--fatal") == 0)
        return RunFatalScenario();
    QApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
