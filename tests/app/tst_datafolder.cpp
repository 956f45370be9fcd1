// The laboratory's data folder the menu entry starts the program in: the first-start question
// in a fresh folder, the databases it creates, and the command line that names the folder.
#include "DataFolder.h"
#include "AppTestSupport.h"
#include "rtl/Exception.h"
#include "ui/MessageBox.h"

#include <QFile>
#include <QTest>

namespace {

const QStringList kTables = {
    QStringLiteral("Организация"), QStringLiteral("защитное средство"), QStringLiteral("дата"),
    QStringLiteral("Токи и напряжения"), QStringLiteral("заключение"),
    QStringLiteral("Испытание провел"), QStringLiteral("Порогток"), QStringLiteral("Ток")};

int RowCount(const QString& path, const QString& table)
{
    const QStringList n = FileColumn(path, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
    return n.isEmpty() ? -1 : n.first().toInt();
}

}  // namespace

class DataFolderTest : public QObject {
    Q_OBJECT

private:
    QString startDir_;
    QList<ui::MessageBoxRequest> boxes_;
    QList<int> answers_;

    void AnswerWith(const QList<int>& answers)
    {
        boxes_.clear();
        answers_ = answers;
        ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_ << r;
            return answers_.isEmpty() ? int(ui::mbOK) : answers_.takeFirst();
        });
    }

private slots:
    void init() { startDir_ = QDir::currentPath(); }
    void cleanup()
    {
        QDir::setCurrent(startDir_);
        ui::SetMessageBoxHook({});
    }

    // A fresh folder (made on the way): "Нет" leaves it without a database, as the program
    // always did; "Да" then asks for the content: the demo data, or the empty tables.
    void firstStartQuestion_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("created");
        QTest::addColumn<bool>("withRows");
        QTest::newRow("нет") << QList<int>{ui::mbNo} << 1 << false << false;
        QTest::newRow("да, пустая") << QList<int>{ui::mbYes, ui::mbNo} << 2 << true << false;
        QTest::newRow("да, с примерами") << QList<int>{ui::mbYes, ui::mbYes} << 2 << true << true;
    }
    void firstStartQuestion()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(bool, created);
        QFETCH(bool, withRows);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("данные/ovast"));
        AnswerWith(answers);

        EnterDataFolder(folder);

        QCOMPARE(QDir::currentPath(), QDir(folder).canonicalPath());
        QCOMPARE(boxes_.size(), questions);
        const ui::MessageBoxRequest& first = boxes_[0];
        QCOMPARE(first.buttons, ui::mbYes | ui::mbNo);
        QCOMPARE(first.defaultButton, int(ui::mbNo));
        QVERIFY(first.text.contains(kDatabaseFileName));
        QVERIFY(first.text.contains(QDir::toNativeSeparators(QDir::currentPath())));
        if (questions > 1) {
            QCOMPARE(boxes_[1].buttons, ui::mbYes | ui::mbNo);
            QCOMPARE(boxes_[1].defaultButton, int(ui::mbNo));
        }

        const QString db = QDir(folder).filePath(kDatabaseFileName);
        QCOMPARE(QFileInfo::exists(db), created);
        QVERIFY(!QFileInfo::exists(db + QStringLiteral(".new")));
        if (!created)
            return;
        QStringList tables = FileColumn(db, QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        tables.sort();
        // The laboratory's eight tables and the program's own test journal and the last protocol number of each year, with the two
        // tables the program keeps beside it: made from the journal when it is first read.
        QStringList filled = kTables;
        filled << QStringLiteral("Журнал") << QStringLiteral("Номера протоколов");
        QStringList expected = filled;
        expected << QStringLiteral("Сроки испытаний") << QStringLiteral("Изменения журнала");
        expected.sort();
        QCOMPARE(tables, expected);
        for (const QString& table : std::as_const(expected)) {
            if (!withRows)
                QCOMPARE(RowCount(db, table), 0);
            else if (filled.contains(table))
                QVERIFY2(RowCount(db, table) > 0, qPrintable(table));
        }
        if (!withRows) {
            // The first record typed into an empty database gets key 1, not one after the demo's.
            QCOMPARE(FileColumn(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_sequence")),
                     QStringList{QStringLiteral("0")});
        }
    }

    // A folder that has its database is entered without a question and the file is untouched.
    void existingDatabaseAsksNothing()
    {
        QTemporaryDir folder;
        const QString db = folder.filePath(kDatabaseFileName);
        CreateLaboratoryDatabase(db, true);
        const QByteArray before = [&] { QFile f(db); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        AnswerWith({ui::mbYes, ui::mbNo});
        EnterDataFolder(folder.path());
        QVERIFY(boxes_.isEmpty());
        QFile after(db);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QVERIFY_THROWS_EXCEPTION(rtl::Exception, CreateLaboratoryDatabase(db, false));
    }

    // A folder with only the settings that send the program to a server is entered without a
    // question, and no database is made in it.
    void serverSettingsAskNothing()
    {
        QTemporaryDir folder;
        QFile settings(folder.filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[database]\nhost=192.168.1.10\ndatabase=ovast_lab\nuser=ovast\n");
        settings.close();
        AnswerWith({ui::mbYes, ui::mbYes});
        EnterDataFolder(folder.path());
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(QDir::currentPath(), QDir(folder.path()).canonicalPath());
        QVERIFY(!QFileInfo::exists(folder.filePath(kDatabaseFileName)));
    }

    // A folder that cannot be made is an error naming it; nothing is asked.
    void folderThatCannotBeMade()
    {
        QTemporaryDir home;
        QFile blocker(home.filePath(QStringLiteral("файл")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AnswerWith({ui::mbYes, ui::mbYes});
        try {
            EnterDataFolder(blocker.fileName() + QStringLiteral("/ovast"));
            QFAIL("no error");
        } catch (const rtl::Exception& e) {
            QVERIFY(e.Message().contains(QStringLiteral("файл/ovast")));
        }
        QVERIFY(boxes_.isEmpty());
        QCOMPARE(QDir::currentPath(), startDir_);
    }

    // A database that cannot be written (a folder stands where its file is written) is an
    // error naming it, and no database is left behind.
    void databaseThatCannotBeWritten()
    {
        QTemporaryDir folder;
        const QString db = folder.filePath(kDatabaseFileName);
        QVERIFY(QDir(folder.path()).mkdir(kDatabaseFileName + QStringLiteral(".new")));
        try {
            CreateLaboratoryDatabase(db, true);
            QFAIL("no error");
        } catch (const rtl::Exception& e) {
            QVERIFY(e.Message().startsWith(QStringLiteral("Не удалось создать базу данных «%1»").arg(db)));
        }
        QVERIFY(!QFileInfo::exists(db));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");  // "-" none, "!" an error
        const QString user = UserDataFolder();
        QTest::newRow("без параметров") << QStringList{} << QStringLiteral("-");
        QTest::newRow("папка пользователя") << QStringList{"--data-folder"} << user;
        QTest::newRow("папка отдельно") << QStringList{"--data-folder", "/srv/лаборатория"}
                                        << QStringLiteral("/srv/лаборатория");
        QTest::newRow("папка через =") << QStringList{"--data-folder=/srv/лаб ovast"}
                                       << QStringLiteral("/srv/лаб ovast");
        QTest::newRow("пустая папка") << QStringList{"--data-folder="} << QStringLiteral("!");
        QTest::newRow("чужой параметр") << QStringList{"--help"} << QStringLiteral("!");
        QTest::newRow("лишний параметр") << QStringList{"--data-folder", "a", "b"} << QStringLiteral("!");
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        if (folder == u'!') {
            QVERIFY_THROWS_EXCEPTION(rtl::Exception, DataFolderArgument(arguments));
            return;
        }
        const std::optional<QString> got = DataFolderArgument(arguments);
        QCOMPARE(got.value_or(QStringLiteral("-")), folder);
    }

    // The user's data folder follows XDG_DATA_HOME.
    void userDataFolderFollowsXdg()
    {
        QTemporaryDir home;
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        const QString folder = UserDataFolder();
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(folder, home.path() + QStringLiteral("/ovast"));
    }
};

int main(int argc, char** argv)
{
    return RunWithApplication<DataFolderTest>(argc, argv);
}

#include "tst_datafolder.moc"
