// The command ovast-convert as a user or a script meets it: one Russian line for each refusal,
// the password read from standard input, nothing left behind when it is interrupted, and no
// memory read that the reader never set.
#include "AccessTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run Convert(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess command;
    command.setWorkingDirectory(folder);
    command.start(QStringLiteral(OVAST_CONVERT), arguments);
    command.write(input);
    command.closeWriteChannel();
    command.waitForFinished(120000);
    return {command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1,
            QString::fromUtf8(command.readAllStandardOutput()), QString::fromUtf8(command.readAllStandardError())};
}

}  // namespace

class ConvertCommandTest : public QObject {
    Q_OBJECT

private slots:
    // Each kind of file that is not converted gets one line of its own in Russian, and nothing
    // from the library.
    void oneRussianLineForEachRefusal_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("line");
        const QString accdb = FixturePath(QStringLiteral("db2007-enc.accdb"));
        QTest::newRow("an encrypted Access 2007 file")
            << accdb << QByteArray()
            << QStringLiteral("ovast-convert: преобразование не выполнено: файл «%1» сохранён в формате Access 2007 или "
                              "новее (.accdb), а преобразуются только базы Access 97–2003 (.mdb); сохраните его в Access "
                              "в формате «Access 2002–2003» и повторите. Файл «new.db» не создан.")
                   .arg(accdb);
        QTest::newRow("a missing file")
            << "absent.mdb" << QByteArray()
            << "ovast-convert: преобразование не выполнено: файл «absent.mdb» не найден. Файл «new.db» не создан.";
        const QString password = FixturePath(QStringLiteral("password.mdb"));
        QTest::newRow("a wrong password")
            << password << QByteArray("Ucanaccess\n")
            << QStringLiteral("База данных «%1» защищена паролем. Пароль: ovast-convert: преобразование не выполнено: "
                              "неверный пароль базы данных «%1». Файл «new.db» не создан.")
                   .arg(password);
    }
    void oneRussianLineForEachRefusal()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, input);
        QFETCH(QString, line);
        QTemporaryDir folder;
        const Run run = Convert(folder.path(), {source, QStringLiteral("new.db")}, input);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, line + u'\n');
        QVERIFY(FolderState(folder.path()).isEmpty());
    }

    // The password comes from standard input; the summary says what protects the new file.
    void passwordFromStandardInput()
    {
        QTemporaryDir folder;
        const Run run = Convert(folder.path(), {FixturePath(QStringLiteral("password.mdb")), QStringLiteral("new.db")},
                                "ucanaccess\n");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(QStringLiteral("у нового файла его нет: новый файл защищают права доступа к папке")),
                 qPrintable(run.out));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("new.db"))));
    }

    // Ctrl+C or a stop from the system while the new file is being written: the command ends
    // by that signal and the hidden file it was writing is gone.
    void interruptedLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void interruptedLeavesNothing()
    {
        QFETCH(int, signal);
        QTemporaryDir folder;
        // Its output goes into a pipe that is already full, so the command stops at its first
        // line, written once the first table is in the new file.
        int pipeEnds[2];
        QCOMPARE(pipe(pipeEnds), 0);
        QVERIFY(fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096) > 0);
        QCOMPARE(fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
        const QByteArray filler(4096, 'x');
        while (write(pipeEnds[1], filler.constData(), size_t(filler.size())) > 0) {
        }
        QCOMPARE(fcntl(pipeEnds[1], F_SETFL, 0), 0);
        const QByteArray program = OVAST_CONVERT;
        const QByteArray source = QFile::encodeName(FixturePath(QStringLiteral("testIndexCodesV1997.mdb")));
        const QByteArray target = QFile::encodeName(folder.filePath(QStringLiteral("new.db")));
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            execl(program.constData(), program.constData(), source.constData(), target.constData(), nullptr);
            _exit(127);
        }
        close(pipeEnds[1]);
        // Waits until the new file is there and the command is stopped at its first line.
        bool writing = false;
        for (int i = 0; i < 600 && !writing; ++i) {
            QTest::qWait(50);
            const QStringList hidden = QDir(folder.path()).entryList({QStringLiteral(".ovast-convert-*")}, QDir::Files | QDir::Hidden);
            QFile state(QStringLiteral("/proc/%1/wchan").arg(child));
            writing = hidden.size() == 1 && state.open(QIODevice::ReadOnly) && state.readAll().contains("pipe");
        }
        QVERIFY(writing);
        QCOMPARE(kill(child, signal), 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        close(pipeEnds[0]);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal);
        QVERIFY2(FolderState(folder.path()).isEmpty(), qPrintable(FolderState(folder.path()).keys().join(u' ')));
    }

    // The reader never uses memory it did not set, on moved rows, long memos and a file whose
    // library scan warns.
    void noUnsetMemoryRead_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("moved rows") << "overflowTestV2000.mdb";
        QTest::newRow("long memos") << "longMemoV2000.mdb";
        QTest::newRow("indexes without columns") << "indexTestV2000.mdb";
    }
    void noUnsetMemoryRead()
    {
        QFETCH(QString, fixture);
        const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
        if (valgrind.isEmpty())
            QSKIP("valgrind is not installed (scripts/test.sh installs it)");
        QTemporaryDir folder;
        QProcess run;
        run.start(valgrind, {QStringLiteral("--error-exitcode=99"), QStringLiteral("--quiet"), QStringLiteral(OVAST_CONVERT),
                             FixturePath(fixture), folder.filePath(QStringLiteral("new.db"))});
        QVERIFY(run.waitForFinished(300000));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(ConvertCommandTest)
#include "tst_convertcommand.moc"
