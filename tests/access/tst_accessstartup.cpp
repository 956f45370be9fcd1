// The question at start-up when the database in the current folder is an Access file.
#include "AccessTestSupport.h"
#include "Unit1.h"
#include "Units.h"
#include "access/StartupOffer.h"
#include "db/DatabaseFile.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QInputDialog>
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

// What the box says of a database without any of the lab's tables.
const QString ForeignDatabase = QStringLiteral(
    "База данных «ovast 2 ver.mdb» — не база данных лаборатории, программа не сможет с ней работать:\n"
    "  нет таблицы «Организация»;\n  нет таблицы «защитное средство»;\n  нет таблицы «дата»;\n"
    "  нет таблицы «Токи и напряжения»;\n  нет таблицы «заключение»;\n  нет таблицы «Испытание провел»;\n"
    "  нет таблицы «Порогток»;\n  нет таблицы «Ток».\n\n"
    "Исходный файл оставлен без изменений, преобразованная копия не сохранена.");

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

    // Yes on a database that is not the lab's: it is converted and checked, then left out;
    // the box says what it lacks, the folder stays as it was and start-up goes on as after No.
    void yesOnAForeignDatabaseKeepsItOut()
    {
        const QString fixture = FixturePath(QStringLiteral("testUnicodeCompV2003.mdb"));
        CopyFile(fixture, dir_.filePath(DatabaseName));
        const auto before = FolderState(dir_.path());
        const QStringList boxes = RunChild(dir_.path(), QStringLiteral("--yes"));
        QVERIFY(boxes.size() >= 2);
        QCOMPARE(boxes[0], Question.arg(QStringLiteral("ovast 2 ver (Access).mdb")));
        QCOMPARE(boxes[1], ForeignDatabase);
        const QString notADatabase = db::NotADatabaseMessage(dir_.filePath(DatabaseName));
        for (int i = 2; i < boxes.size(); ++i)
            QCOMPARE(boxes[i], notADatabase);
        QCOMPARE(FolderState(dir_.path()), before);
        QCOMPARE(FileBytes(dir_.filePath(DatabaseName)), FileBytes(fixture));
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
        const auto before = FolderState(dir_.path());
        AnswerBoxes(ui::mbYes);
        QDir::setCurrent(dir_.path());
        accessdb::OfferToConvertAccessDatabase(DatabaseName);
        QCOMPARE(gBoxes.size(), 2);
        QCOMPARE(gBoxes[0].text, Question.arg(QStringLiteral("ovast 2 ver (Access 2).mdb")));
        QCOMPARE(gBoxes[0].icon, ui::MessageIcon::Question);
        QCOMPARE(gBoxes[0].buttons, ui::mbYes | ui::mbNo);
        // Not the lab's database: nothing is renamed or placed (the conversion itself, with the
        // new name, is in tst_accessfiles).
        QCOMPARE(gBoxes[1].icon, ui::MessageIcon::Error);
        QCOMPARE(gBoxes[1].text, ForeignDatabase);
        QCOMPARE(FolderState(dir_.path()), before);
    }

    // A database password is asked for until it is right; giving up leaves everything as it was.
    void passwordAskedUntilRight_data()
    {
        QTest::addColumn<QStringList>("typed");  // one for each time it is asked; empty gives up
        QTest::addColumn<QString>("lastBox");
        QTest::newRow("wrong, then right") << QStringList({"UCANACCESS", "ucanaccess"}) << ForeignDatabase;
        QTest::newRow("given up") << QStringList({"wrong", ""})
                                  << "База данных «ovast 2 ver.mdb» не преобразована: пароль не введён.\n\nФайлы в папке не изменены.";
    }
    void passwordAskedUntilRight()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, lastBox);
        CopyFile(FixturePath(QStringLiteral("password.mdb")), dir_.filePath(DatabaseName));
        const auto before = FolderState(dir_.path());
        QStringList prompts;
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            QCOMPARE(dialog->textEchoMode(), QLineEdit::Password);
            prompts << dialog->labelText();
            const QString text = typed.value(prompts.size() - 1);
            if (text.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setTextValue(text);
            dialog->accept();
        });
        typist.start(50);
        AnswerBoxes(ui::mbYes);
        QDir::setCurrent(dir_.path());
        accessdb::OfferToConvertAccessDatabase(DatabaseName);
        QCOMPARE(prompts, QStringList({
            "База данных «ovast 2 ver.mdb» защищена паролем. Введите его, чтобы преобразовать базу:",
            "Пароль неверен. Введите пароль базы данных «ovast 2 ver.mdb»:"}));
        QCOMPARE(gBoxes.size(), 2);
        QCOMPARE(gBoxes[1].text, lastBox);
        QCOMPARE(FolderState(dir_.path()), before);
    }

    // What a database lacks of the lab's: tables, and fields of the tables it has.
    void labTablesAndFields()
    {
        const QString demo = dir_.filePath(QStringLiteral("demo.sqlite"));
        QFile script(QStringLiteral(":/resources/demo.sql"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(demo).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, script.readAll().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QCOMPARE(accessdb::MissingLabTables(demo), QStringList());
        // Field names are compared as Access compares them, without regard to case.
        Query(demo, QStringLiteral("DROP TABLE \"заключение\""));
        Query(demo, QStringLiteral("ALTER TABLE \"Ток\" RENAME COLUMN \"Средство\" TO \"СРЕДСТВО\""));
        Query(demo, QStringLiteral("ALTER TABLE \"Порогток\" DROP COLUMN \"Порог ажигания\""));
        Query(demo, QStringLiteral("ALTER TABLE \"Испытание провел\" RENAME COLUMN \"ФИО\" TO \"Имя\""));
        QCOMPARE(accessdb::MissingLabTables(demo), QStringList({
            "нет таблицы «заключение»",
            "в таблице «Испытание провел» нет полей: «ФИО»",
            "в таблице «Порогток» нет полей: «Порог ажигания»"}));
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
