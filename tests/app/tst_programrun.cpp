// The whole program with the word processor: started, a report and the help document made,
// ended; in a child process each, as the user runs it, to see how the process ends.
#include "../db/DbTestSupport.h"
#include "Unit1.h"
#include "Units.h"
#include "automation/OleAuto.h"
#include "office/Office.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Runs in a child process: the program; once the main window is up, a report for the
// gloves, the help document, and the main window closed. Message boxes go to the output.
int RunReportScenario(const QString& pipeName, const QString& profileDir)
{
    ui::TApplication application;
    ui::SetMessageBoxHook([](const ui::MessageBoxRequest& r) {
        std::printf("BOX %s\n", r.text.toUtf8().toPercentEncoding().constData());
        std::fflush(stdout);
        return int(ui::mbOK);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (!Form1 || !Form1->Visible())
            return;
        poll.stop();
        ui::Application->Dispatch([] { Form1->DBLookupComboBox2->SelectKey(QStringLiteral("Перчатки диэлектрические")); });
        ui::Application->Dispatch([] { Form1->DBLookupComboBox10->SelectStep(1); });
        ui::Application->Dispatch([] { Form1->DBLookupComboBox12->SelectStep(1); });
        ui::Application->Dispatch([] { Form1->SpeedButton1->Click(); });
        ui::Application->Dispatch([] { Form1->N9Click(nullptr); });
        Form1->N2Click(nullptr);
    });
    poll.start(100);
    return ui::RunProgram([&] {
        StartUp();
        office::Options options;
        options.pipeName = pipeName;
        options.profileDir = profileDir;
        options.serverModule = QStringLiteral(OVOFFICE_MODULE);
        options.startTimeoutMs = 120000;
        office::RegisterWordApplication(options);
    }, ShutDown);
}

struct ChildRun {
    QProcess::ExitStatus exitStatus;
    int exitCode;
    QStringList boxes;
    QString errors;
};

ChildRun RunChild(const QString& program, const QStringList& arguments)
{
    QProcess child;
    child.start(program, arguments);
    child.waitForFinished(240000);
    ChildRun run{child.exitStatus(), child.exitCode(), {}, QString::fromLocal8Bit(child.readAllStandardError())};
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("BOX "))
            run.boxes << QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(4)));
    return run;
}

}  // namespace

class ProgramRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program finds its database in the current folder; the children inherit it.
        QVERIFY(dir_.isValid());
        ExecSql(dir_.filePath(QStringLiteral("ovast 2 ver.mdb")), DemoSql());
        QDir::setCurrent(dir_.path());
    }

    // A report and the help document in an office that runs on: the program ends with exit
    // code 0, its connection to the office gone before the office runtime is.
    void reportThenNormalEnd()
    {
        const QString pipe = QStringLiteral("ovast_run_%1").arg(QCoreApplication::applicationPid());
        const QString profile = dir_.filePath(QStringLiteral("profile"));
        QProcess office;
        office.setChildProcessModifier([] { setsid(); });
        office.start(QStringLiteral("soffice"),
                     {QStringLiteral("-env:UserInstallation=%1").arg(QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded)),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nodefault"),
                      QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe)});
        QVERIFY(office.waitForStarted());
        const auto endOffice = qScopeGuard([&] {
            kill(-pid_t(office.processId()), SIGTERM);
            if (!office.waitForFinished(20000))
                kill(-pid_t(office.processId()), SIGKILL);
            office.waitForFinished();
        });

        const ChildRun run = RunChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--report"), pipe, profile});
        QVERIFY2(run.exitStatus == QProcess::NormalExit, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0);
        // Report and help each reach the office; one without windows says so, nothing else.
        QCOMPARE(run.boxes.size() % 2, 0);
        for (const QString& box : run.boxes)
            QVERIFY2(box.contains(QStringLiteral("не может показать документ")), qPrintable(box));
        QCOMPARE(office.state(), QProcess::Running);
    }

    // Without LibreOffice (its folder hidden from the process) the program starts, the report
    // and the help document say what to install, and the program ends normally.
    void withoutLibreOffice()
    {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QStringLiteral(OVAST_PROGRAM)});
        QVERIFY(ldd.waitForFinished());
        const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        QVERIFY2(libraries.contains(QStringLiteral("libQt6Core")), qPrintable(libraries));
        QVERIFY2(!libraries.contains(QStringLiteral("libuno")) && !libraries.contains(QStringLiteral("libreoffice")),
                 qPrintable(libraries));

        const QString office = QFileInfo(QFileInfo(QStandardPaths::findExecutable(QStringLiteral("soffice"))).canonicalFilePath())
                                   .dir()
                                   .absoluteFilePath(QStringLiteral(".."));
        const QString hide = QStringLiteral("mount -t tmpfs none '%1' && exec \"$@\"").arg(QDir::cleanPath(office));
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
            QSKIP("no mount namespace here to hide LibreOffice in");
        // A test journaled earlier would first be asked about again; its archived reports go
        // with its rows, or the start would list them as reports left without a row.
        ExecSql(dir_.filePath(QStringLiteral("ovast 2 ver.mdb")), QStringLiteral("DELETE FROM \"Журнал\";"));
        QVERIFY(QDir(dir_.filePath(QStringLiteral("Протоколы"))).removeRecursively());
        const ChildRun run = RunChild(QStringLiteral("unshare"),
                                      {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), hide, QStringLiteral("sh"),
                                       QCoreApplication::applicationFilePath(), QStringLiteral("--report"),
                                       QStringLiteral("ovast_none"), dir_.filePath(QStringLiteral("none"))});
        QVERIFY2(run.exitStatus == QProcess::NormalExit, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.boxes.size(), 2);
        for (const QString& box : run.boxes) {
            QVERIFY2(box.contains(QStringLiteral("нужен текстовый процессор LibreOffice Writer")), qPrintable(box));
            QVERIFY2(box.contains(QStringLiteral("apt install libreoffice-writer")), qPrintable(box));
        }
    }

    // A server module that is not there: the message names where it was looked for. (Runs
    // before any module is loaded into this process.)
    void missingServerModule()
    {
        office::Options options;
        options.serverModule = dir_.filePath(QStringLiteral("absent/ovoffice_server.so"));
        office::RegisterWordApplication(options);
        automation::CoInitialize();
        const auto uninitialize = qScopeGuard([] { automation::CoUninitialize(); });
        try {
            automation::CreateOleObject(QStringLiteral("word.application"));
            QFAIL("created without the server module");
        } catch (const rtl::EOleSysError& error) {
            QVERIFY2(error.Message().contains(options.serverModule), qPrintable(error.Message()));
            QVERIFY2(error.Message().contains(QStringLiteral("установлена не полностью")), qPrintable(error.Message()));
        }
    }

    // While the server is asked for an object (the office may be starting), the program shows
    // the busy cursor, and the usual one again afterwards, also when the server failed.
    void busyWhileTheServerWorks()
    {
        office::Options options;
        options.serverModule = QStringLiteral(FAKE_OFFICE_MODULE);
        office::RegisterWordApplication(options);
        automation::CoInitialize();
        const auto uninitialize = qScopeGuard([] { automation::CoUninitialize(); });
        try {
            automation::CreateOleObject(QStringLiteral("word.application"));
            QFAIL("the stand-in created an object");
        } catch (const rtl::EOleSysError& error) {
            QCOMPARE(error.Message(), QStringLiteral("cursor=%1").arg(int(Qt::WaitCursor)));
        }
        QVERIFY(!QGuiApplication::overrideCursor());
    }

private:
    QTemporaryDir dir_;
};

int main(int argc, char** argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--report") == 0)
        return RunReportScenario(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);
    ProgramRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programrun.moc"
