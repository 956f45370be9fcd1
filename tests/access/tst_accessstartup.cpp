// The question at start-up when the database in the current folder is an Access file.
#include "AccessTestSupport.h"
#include "Unit1.h"
#include "Units.h"
#include "access/StartupOffer.h"
#include "db/DatabaseFile.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

const QString DatabaseName = QStringLiteral("ovast 2 ver.mdb");

QList<ui::MessageBoxRequest> gBoxes;

// Records every box; a question is answered with `answer`, anything else with OK.
void AnswerBoxes(int answer)
{
    ui::SetMessageBoxHook([answer](const ui::MessageBoxRequest& box) {
        gBoxes << box;
        std::printf("BOX %s\n", box.text.toUtf8().toPercentEncoding().constData());
        std::fflush(stdout);
        return box.buttons & ui::mbYes ? answer : int(ui::mbOK);
    });
}

// Runs in a child process: the whole program, answering the question, its main window closed
// once it is shown.
int RunProgramAnswering(int answer)
{
    ui::TApplication application;
    AnswerBoxes(answer);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (Form1 && Form1->Visible())
            Form1->N2Click(nullptr);
    });
    poll.start(100);
    return ui::RunProgram(StartUp, ShutDown);
}

QStringList RunChild(const QString& folder, const QString& scenario)
{
    QProcess child;
    child.setWorkingDirectory(folder);
    child.start(QCoreApplication::applicationFilePath(), {scenario});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return {QStringLiteral("child failed")};
    QStringList boxes;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("BOX "))
            boxes << QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(4)));
    return boxes;
}

void CopyFile(const QString& from, const QString& to)
{
    QVERIFY(QFile::copy(from, to));
    QVERIFY(QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner));
}

const QString Question = QStringLiteral(
    "Файл базы данных «ovast 2 ver.mdb» создан в Microsoft Access, а программа работает с базой данных SQLite.\n\n"
    "Преобразовать его сейчас? Исходный файл останется без изменений под именем «%1».");

}  // namespace

class AccessStartupTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        gBoxes.clear();
        QVERIFY(dir_.isValid());
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    // Yes: the original keeps its bytes under a new name, the program goes on with the
    // converted file.
    void yesConvertsBeforeAnythingElse()
    {
        const QString fixture = FixturePath(QStringLiteral("testUnicodeCompV2003.mdb"));
        CopyFile(fixture, dir_.filePath(DatabaseName));
        const QStringList boxes = RunChild(dir_.path(), QStringLiteral("--yes"));
        QVERIFY(boxes.size() >= 2);
        QCOMPARE(boxes[0], Question.arg(QStringLiteral("ovast 2 ver (Access).mdb")));
        QVERIFY2(boxes[1].startsWith(QStringLiteral("База данных «ovast 2 ver.mdb» преобразована. Исходный файл "
                                                   "сохранён под именем «ovast 2 ver (Access).mdb».\n\n"
                                                   "Перенесено таблиц: 1, строк: 8.")),
                 qPrintable(boxes[1]));
        QVERIFY(boxes[1].contains(QStringLiteral("\nПроверка пройдена: число строк и контрольные суммы значений всех "
                                                 "таблиц в файле Access и в новом файле совпадают.\n")));
        QVERIFY(boxes[1].endsWith(QStringLiteral("\nВсе значения перенесены.")));
        // The program opened the new file: its tables are missing from it, but it is a database.
        for (const QString& box : boxes)
            QVERIFY2(!box.contains(QStringLiteral("file is not a database")), qPrintable(box));
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"ovast 2 ver (Access).mdb", "ovast 2 ver.mdb"}));
        QCOMPARE(FileBytes(dir_.filePath(QStringLiteral("ovast 2 ver (Access).mdb"))), FileBytes(fixture));
        QVERIFY(FileBytes(dir_.filePath(DatabaseName)).startsWith(QByteArray("SQLite format 3\0", 16)));
        QCOMPARE(Query(dir_.filePath(DatabaseName), QStringLiteral("SELECT count(*) FROM \"Table\""))[0][0].toLongLong(), 8);
    }

    // No: start-up goes on as it always did with a file it cannot read.
    void noStartsAsBefore()
    {
        CopyFile(FixturePath(QStringLiteral("testUnicodeCompV2003.mdb")), dir_.filePath(DatabaseName));
        const auto before = FolderState(dir_.path());
        const QStringList boxes = RunChild(dir_.path(), QStringLiteral("--no"));
        QCOMPARE(boxes.size(), 12);
        QCOMPARE(boxes[0], Question.arg(QStringLiteral("ovast 2 ver (Access).mdb")));
        const QString notADatabase = db::NotADatabaseMessage(dir_.filePath(DatabaseName));
        for (int i = 1; i < boxes.size(); ++i)
            QCOMPARE(boxes[i], notADatabase);
        QCOMPARE(FolderState(dir_.path()), before);
    }

    // A conversion that fails half-way leaves the folder as it was and says why.
    void failureLeavesTheFolderAsItWas()
    {
        const QByteArray whole = FileBytes(FixturePath(QStringLiteral("testIndexCodesV1997.mdb")));
        QFile cut(dir_.filePath(DatabaseName));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.left(210 * 2048));
        cut.close();
        const auto before = FolderState(dir_.path());
        AnswerBoxes(ui::mbYes);
        QDir::setCurrent(dir_.path());
        accessdb::OfferToConvertAccessDatabase(DatabaseName);
        QCOMPARE(gBoxes.size(), 2);
        QCOMPARE(gBoxes[1].icon, ui::MessageIcon::Error);
        QCOMPARE(gBoxes[1].caption, QStringLiteral("OVAST"));
        QVERIFY2(gBoxes[1].text.startsWith(QStringLiteral("Не удалось преобразовать базу данных «ovast 2 ver.mdb»: "
                                                          "в таблице «Table9_desc» прочитано строк: 0")),
                 qPrintable(gBoxes[1].text));
        QVERIFY(gBoxes[1].text.endsWith(QStringLiteral("\n\nФайлы в папке не изменены.")));
        QCOMPARE(FolderState(dir_.path()), before);
    }

    // The name for the original is never one already taken.
    void anExistingCopyIsNeverReplaced()
    {
        const QString fixture = FixturePath(QStringLiteral("DateTestDatabase.mdb"));
        CopyFile(fixture, dir_.filePath(DatabaseName));
        QFile earlier(dir_.filePath(QStringLiteral("ovast 2 ver (Access).mdb")));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier copy");
        earlier.close();
        AnswerBoxes(ui::mbYes);
        QDir::setCurrent(dir_.path());
        accessdb::OfferToConvertAccessDatabase(DatabaseName);
        QCOMPARE(gBoxes.size(), 2);
        QCOMPARE(gBoxes[0].text, Question.arg(QStringLiteral("ovast 2 ver (Access 2).mdb")));
        QCOMPARE(gBoxes[0].icon, ui::MessageIcon::Question);
        QCOMPARE(gBoxes[0].buttons, ui::mbYes | ui::mbNo);
        QCOMPARE(gBoxes[1].icon, ui::MessageIcon::Information);
        QCOMPARE(FileBytes(dir_.filePath(QStringLiteral("ovast 2 ver (Access).mdb"))), QByteArray("an earlier copy"));
        QCOMPARE(FileBytes(dir_.filePath(QStringLiteral("ovast 2 ver (Access 2).mdb"))), FileBytes(fixture));
        QCOMPARE(Query(dir_.filePath(DatabaseName), QStringLiteral("SELECT count(*) FROM \"DateTest\""))[0][0].toLongLong(), 6);
    }

    // Nothing is asked about any other file, nor when there is none.
    void otherFilesAreNotAskedAbout()
    {
        QDir::setCurrent(dir_.path());
        AnswerBoxes(ui::mbYes);
        accessdb::OfferToConvertAccessDatabase(DatabaseName);
        Query(dir_.filePath(DatabaseName), QStringLiteral("CREATE TABLE t (a)"));  // makes an SQLite file
        accessdb::OfferToConvertAccessDatabase(DatabaseName);
        QVERIFY(gBoxes.isEmpty());
    }

private:
    QTemporaryDir dir_;
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--yes") == 0)
        return RunProgramAnswering(ui::mbYes);
    if (argc > 1 && qstrcmp(argv[1], "--no") == 0)
        return RunProgramAnswering(ui::mbNo);
    QApplication app(argc, argv);
    AccessStartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessstartup.moc"
