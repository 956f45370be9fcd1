#include "DbTestSupport.h"
#include "Unit2.h"

#include "db/DataClasses.h"
#include "db/DatabaseFile.h"
#include "db/SqliteEngine.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/ClassRegistry.h"
#include "ui/Reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

// A bound edit as the main window has them: a field link on a data source named by reference.
class TTestDBEdit : public ui::TComponent {
    Q_OBJECT
    Q_PROPERTY(db::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)

public:
    explicit TTestDBEdit(ui::TComponent* owner = nullptr) : ui::TComponent(owner)
    {
        // The link reports back to this edit, so the link's change events arrive through the
        // callbacks below.
        link.SetControl(this);
        // On each data change the text is refreshed from the bound field, or emptied when the
        // field could not be found. The start-up tests read it to see what the edit would display.
        link.OnDataChange = [this] { text = link.Field() ? link.Field()->DisplayText() : QString(); };
        // Counts activations, so a test can check that the link became active exactly once during
        // start-up.
        link.OnActiveChange = [this] { ++activeChanges; };
    }
    db::TDataSource* DataSource() const { return link.DataSource(); }
    void SetDataSource(db::TDataSource* source) { link.SetDataSource(source); }
    QString DataField() const { return link.FieldName(); }
    void SetDataField(const QString& name) { link.SetFieldName(name); }

    db::TFieldDataLink link;
    QString text;
    int activeChanges = 0;
};

// The main window's part in the data module's start-up: created first, bound by name.
class TStandInForm1 : public ui::TDataModule {
    Q_OBJECT
    Q_PROPERTY(TTestDBEdit* DBEdit2 MEMBER DBEdit2)
    Q_PROPERTY(TTestDBEdit* DBEdit1 MEMBER DBEdit1)

public:
    using ui::TDataModule::TDataModule;
    // MEMBER properties let the reader assign the created edits to these pointers by the names
    // used in the description.
    TTestDBEdit* DBEdit2 = nullptr;
    TTestDBEdit* DBEdit1 = nullptr;
};

namespace {

// Both edits name data sources of a module that does not exist yet when this text is read. The
// demo test expects them to be bound and active once the module has started.
const char* const Form1Description = R"(
Form1: TStandInForm1 {
  DBEdit2: TTestDBEdit {
    DataSource = DataModule2.DataSource3
    DataField = "№"
  }
  DBEdit1: TTestDBEdit {
    DataSource = DataModule2.DataSource4
    DataField = "Переодичность"
  }
}
)";

// Compared verbatim with the connection's string. Its data source is the bare file name, which
// resolves in the per-test current directory that DatabasePath also points to.
const QString ConnectionString = QStringLiteral(
    "Provider=Microsoft.Jet.OLEDB.4.0;Password=\"\";User ID=Admin;Data Source=ovast 2 ver.mdb;"
    "Mode=Share Deny None;Extended Properties=\"\";Jet OLEDB:System database=\"\";"
    "Jet OLEDB:Registry Path=\"\";Jet OLEDB:Database Password=\"\";Jet OLEDB:Engine Type=5;"
    "Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk Ops=2;"
    "Jet OLEDB:Global Bulk Transactions=1;Jet OLEDB:New Database Password=\"\";"
    "Jet OLEDB:Create System Database=False;Jet OLEDB:Encrypt Database=False;"
    "Jet OLEDB:Don't Copy Locale on Compact=False;Jet OLEDB:Compact Without Replica Repair=False;"
    "Jet OLEDB:SFP=False");

// The ten tables in number order, read from the global module, so each test can check every
// table's state by name.
QList<db::TADOTable*> Tables()
{
    TDataModule2* m = DataModule2;
    return {m->ADOTable1, m->ADOTable2, m->ADOTable3, m->ADOTable4, m->ADOTable5,
            m->ADOTable6, m->ADOTable7, m->ADOTable8, m->ADOTable9, m->ADOTable10};
}

}  // namespace

class TestDbModule : public QObject {
    Q_OBJECT

    std::unique_ptr<ui::TApplication> app_;
    // Replaced in each init, so no test sees a file left behind by another.
    std::unique_ptr<QTemporaryDir> dir_;
    // The directory before any test ran, restored in cleanup so the temporary folder can be
    // removed.
    QString startDir_;
    // Owned by the application object, but deleted in ShutDown so that a test can restart the
    // program within one test.
    TStandInForm1* form1_ = nullptr;

    // Starts up as the program does: the main window's description is read first, then
    // the data module is created, with the folder as current directory.
    void StartUp()
    {
        // The window must exist and be read before the module is created, mirroring the program's
        // start-up order.
        form1_ = new TStandInForm1(app_.get());
        ui::Reader::ReadRootText(form1_, Form1Description, QString());
        // After this the global DataModule2 points at the created module, which the tests read
        // directly.
        ui::Application->CreateForm(DataModule2);
    }

    void ShutDown()
    {
        // Deleting null is harmless, so cleanup may call this even when a test never started up.
        delete DataModule2;
        DataModule2 = nullptr;
        delete form1_;
        form1_ = nullptr;
    }

    // The same relative name the connection string uses, resolved against the per-test folder.
    QString DatabasePath() const { return dir_->filePath(QStringLiteral("ovast 2 ver.mdb")); }

    // Zeroes the first page of a table, as a failed disk or a stray write would.
    void OverwritePageOf(const QString& table)
    {
        sqlite3* handle = nullptr;
        // The handle is used only to look up the table's root page and the page size. It is closed
        // before the file is written through QFile, so the damage happens behind the engine's
        // back.
        sqlite3_open_v2(DatabasePath().toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(handle, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = ?",
                           -1, &s, nullptr);
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(s, 1, name.constData(), -1, SQLITE_TRANSIENT);
        // On failure QVERIFY returns from this function, and no bytes are written.
        QVERIFY(sqlite3_step(s) == SQLITE_ROW);
        const qint64 page = sqlite3_column_int64(s, 0);
        const qint64 size = sqlite3_column_int64(s, 1);
        sqlite3_finalize(s);
        sqlite3_close(handle);
        QFile file(DatabasePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Pages are numbered from 1. For example, root page 3 with a page size of 4096 starts at
        // offset 2 × 4096 = 8192.
        file.seek((page - 1) * size);
        file.write(QByteArray(int(size), '\0'));
    }

private slots:
    void initTestCase()
    {
        app_ = std::make_unique<ui::TApplication>();
        db::RegisterDataClasses();
        // Registered so the reader can create TTestDBEdit from its class name in the description.
        ui::RegisterClass<TTestDBEdit>();
        startDir_ = QDir::currentPath();
    }
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // Sets the folder as current directory, so the connection string's bare file name resolves
        // to DatabasePath.
        QDir::setCurrent(dir_->path());
    }
    void cleanup()
    {
        // The module is deleted before the current directory is restored and the folder holding
        // its file is removed.
        ShutDown();
        QDir::setCurrent(startDir_);
        dir_.reset();
    }
    void cleanupTestCase() { app_.reset(); }

    void demoDatabaseOpensEveryTable()
    {
        // Builds the demo database in the fresh folder before start-up opens it.
        ExecSql(DatabasePath(), DemoSql());
        ReportRecorder reports;
        StartUp();
        // A clean start-up reports nothing at all.
        QCOMPARE(reports.texts, QStringList());

        QStringList members;
        for (ui::TComponent* c : DataModule2->Components())
            members << c->Name();
        QStringList expected{"ADOConnection1"};
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("ADOTable%1").arg(i) << QStringLiteral("DataSource%1").arg(i);
        // The expected order is ADOConnection1, ADOTable1, DataSource1, ADOTable2, DataSource2,
        // and so on up to DataSource10, 21 names in all.
        QCOMPARE(members, expected);
        QCOMPARE(DataModule2->ADOConnection1->ConnectionString(), ConnectionString);
        QVERIFY(!DataModule2->ADOConnection1->property("LoginPrompt").toBool());
        for (db::TADOTable* t : Tables())
            QVERIFY2(t->Active(), qPrintable(t->Name()));
        QCOMPARE(DataModule2->ADOTable4->MasterSource(), DataModule2->DataSource2);
        QCOMPARE(DataModule2->ADOTable3->MasterFilter(), QStringLiteral("(Средство='Перчатки диэлектрические')"));
        QCOMPARE(DataModule2->DataSource5->DataSet(), DataModule2->ADOTable5);
        QVERIFY(DataModule2->DataSource5->AutoEdit() && DataModule2->DataSource5->Enabled());

        // The main window's edits were bound before their tables opened, and follow the kind.
        QCOMPARE(form1_->DBEdit2->activeChanges, 1);
        // The values come from the demo data for the first kind. After Locate moves ADOTable2 to
        // another kind, both edits change, which shows the master-detail chain follows the cursor.
        QCOMPARE(form1_->DBEdit2->text, QStringLiteral("1"));
        QCOMPARE(form1_->DBEdit1->text, QStringLiteral("180"));
        QVERIFY(DataModule2->ADOTable2->Locate(QStringLiteral("Средство"), QStringLiteral("Боты диэлектрические")));
        QCOMPARE(form1_->DBEdit1->text, QStringLiteral("1095"));
        QCOMPARE(form1_->DBEdit2->text, QStringLiteral("5"));
        // The second cursor over the kinds stays where it was.
        QCOMPARE(DataModule2->ADOTable10->RecNo(), 0);
    }

    void startUpFailures_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expectedReports");
        QTest::addColumn<QStringList>("closed");
        QTest::addColumn<int>("datesShown");

        // Said once, not once per table, naming the file and its folder (filled in by the test).
        QStringList all;
        // Missing-file row: no table can open, so all ten are expected closed, and ADOTable3 shows
        // zero dates.
        for (int i = 1; i <= 10; ++i)
            all << QStringLiteral("ADOTable%1").arg(i);
        QTest::newRow("missing file") << QString() << QStringList{"<missing file>"} << all << 0;
        // With one table dropped, only ADOTable8 stays closed, and the message names the missing
        // table.
        QTest::newRow("missing table") << "DROP TABLE \"Ток\";" << QStringList{"no such table: Ток."}
                                       << QStringList{"ADOTable8"} << 3;
        QTest::newRow("detail without key field")
            << "DROP INDEX \"пороги по средству\"; ALTER TABLE \"Порогток\" DROP COLUMN \"Средство\";"
            << QStringList{"ADOTable7: Field 'Средство' not found."} << QStringList{"ADOTable7"} << 3;
        // Here no table is closed, but ADOTable3 is expected to show 9 rows instead of the 3 seen
        // elsewhere.
        QTest::newRow("master without a master field")
            << "ALTER TABLE \"защитное средство\" DROP COLUMN \"Организация\";"
            << QStringList{"ADOTable2: Field 'Организация' not found."} << QStringList() << 9;
        // A missing field of a bound edit is reported under the edit's name, and every table still
        // opens.
        QTest::newRow("field of a bound edit missing")
            << "ALTER TABLE \"дата\" DROP COLUMN \"№\";"
            << QStringList{"DBEdit2: Field '№' not found."} << QStringList() << 3;
    }
    void startUpFailures()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expectedReports);
        QFETCH(QStringList, closed);
        QFETCH(int, datesShown);
        // An empty sql means no file is created at all, which is the missing-file case.
        if (!sql.isEmpty())
            ExecSql(DatabasePath(), DemoSql() + sql);
        // The missing-file message includes the per-test folder, so the placeholder can only be
        // filled here.
        expectedReports.replaceInStrings(QStringLiteral("<missing file>"), db::MissingFileMessage(DatabasePath()));
        ReportRecorder reports;
        StartUp();
        QCOMPARE(reports.texts, expectedReports);
        QVERIFY(DataModule2);
        for (db::TADOTable* t : Tables())
            QCOMPARE(t->Active(), !closed.contains(t->Name()));
        QCOMPARE(DataModule2->ADOTable3->RecordCount(), datesShown);
        // The file exists exactly when sql was given, so start-up never creates a missing database
        // file.
        QVERIFY(!QFile::exists(DatabasePath()) == sql.isEmpty());
        // When the dates table is closed, DBEdit2 has no field to show and its text stays empty.
        if (closed.contains(QStringLiteral("ADOTable3")))
            QVERIFY(form1_->DBEdit2->text.isEmpty());
    }

    // A file that is no database, an empty one included, fails like a missing one, said
    // once for the connection and all its tables.
    void fileThatIsNoDatabase_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        // Text repeated to a size well past a database header, so the file is not rejected for
        // being too short.
        QTest::newRow("text") << QByteArray("Протокол испытаний\n").repeated(100);
    }
    void fileThatIsNoDatabase()
    {
        QFETCH(QByteArray, contents);
        QFile file(DatabasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        ReportRecorder reports;
        StartUp();
        QCOMPARE(reports.texts, QStringList{db::NotADatabaseMessage(DatabasePath())});
        for (db::TADOTable* t : Tables())
            QVERIFY(!t->Active());
        // The file's size must be unchanged, so start-up never wrote into the file that is no
        // database.
        QCOMPARE(QFileInfo(DatabasePath()).size(), qint64(contents.size()));
    }

    // An overwritten page: said once, pointing to the latest backup; what can be read is
    // shown, nothing can be changed.
    void damagedFileIsSaidOnceAndNotChanged()
    {
        ExecSql(DatabasePath(), DemoSql());
        const QString backups = dir_->filePath(QStringLiteral("Резервные копии"));
        QDir().mkpath(backups);
        for (const char* day : {"2026-11-30", "2026-12-01"})
            QFile::copy(DatabasePath(), QDir(backups).filePath(QStringLiteral("ovast 2 ver %1.mdb").arg(QLatin1String(day))));
        // The kept backup copies are taken from the good file before the damage, and the report
        // must name the later of the two.
        OverwritePageOf(QStringLiteral("Токи и напряжения"));

        ReportRecorder reports;
        StartUp();
        QVERIFY2(reports.texts.size() == 1, qPrintable(reports.texts.join(u'\n')));
        const QString report = reports.texts[0];
        QVERIFY2(report.startsWith(QStringLiteral("Файл базы данных «ovast 2 ver.mdb» в папке «%1» повреждён").arg(dir_->path())),
                 qPrintable(report));
        QVERIFY2(report.contains(QDir(backups).filePath(QStringLiteral("ovast 2 ver 2026-12-01.mdb"))), qPrintable(report));
        // After damage is found, the connection is read-only, yet tables that can still be read,
        // such as ADOTable5, stay open.
        QVERIFY(DataModule2->ADOConnection1->ReadOnly());
        QVERIFY(DataModule2->ADOTable5->Active());
        for (db::TADOTable* t : Tables())
            QVERIFY(!t->CanModify());
    }

    // Another program holds the database: one wait, with events handled, then a question.
    // Trying again after it let go opens everything; giving up leaves the tables to fail
    // at once, each with its report, instead of waiting in turn.
    void lockedDatabaseAtStart_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("retry after the other program let go") << true;
        QTest::newRow("give up") << false;
    }
    void lockedDatabaseAtStart()
    {
        QFETCH(bool, retry);
        ExecSql(DatabasePath(), DemoSql());
        sqlite3* other = nullptr;
        sqlite3_open_v2(DatabasePath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
        // The exclusive transaction holds the lock, so start-up's open waits out the engine's busy
        // timeout before asking.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QString locked = db::LockedMessage(DatabasePath());
        QVERIFY(locked.contains(QStringLiteral("«ovast 2 ver.mdb»")) && locked.contains(dir_->path()));

        QStringList boxes;
        int questions = 0;
        // Plain messages without a Yes button are acknowledged with OK. The one question is
        // counted, and on retry the lock is released by a rollback before Yes is returned, so the
        // second attempt can open the file.
        ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& box) {
            boxes << box.text;
            if (!(box.buttons & ui::mbYes))
                return int(ui::mbOK);
            ++questions;
            if (retry) {
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                return int(ui::mbYes);
            }
            return int(ui::mbNo);
        });
        int ticks = 0;
        // A 100 ms timer ticks only while events are handled, so the tick count shows that the
        // wait did not block the event loop.
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
        ticking.start(100);
        QElapsedTimer clock;
        clock.start();
        StartUp();
        const qint64 elapsed = clock.elapsed();
        ui::SetMessageBoxHook(nullptr);
        sqlite3_close(other);

        QCOMPARE(questions, 1);
        QVERIFY2(boxes.value(0).startsWith(locked), qPrintable(boxes.value(0)));
        // The wait lasts at least about one busy timeout (100 ms of slack) and less than two, so
        // it happens once, not once per table.
        QVERIFY(elapsed >= db::SqliteEngine::BusyTimeoutMs - 100);
        QVERIFY2(elapsed < 2 * db::SqliteEngine::BusyTimeoutMs, qPrintable(QString::number(elapsed)));
        // Twenty ticks at 100 ms means about two seconds of handled events.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        if (retry) {
            QCOMPARE(boxes.size(), 1);
            for (db::TADOTable* t : Tables())
                QVERIFY(t->Active());
        } else {
            // The question said it: no table says it again.
            QCOMPARE(boxes.size(), 1);
            for (db::TADOTable* t : Tables())
                QVERIFY(!t->Active());
        }
    }

    // A database that cannot be opened at all for other reasons is said once too, in
    // Russian naming the file.
    void startUpFailureIsSaidOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("folder of that name") << "folder";
        QTest::newRow("random bytes") << "random";
        QTest::newRow("cut file") << "cut";
        QTest::newRow("header overwritten") << "header";
        QTest::newRow("schema page overwritten") << "schema";
    }
    void startUpFailureIsSaidOnce()
    {
        QFETCH(QString, fault);
        if (fault == QLatin1String("folder")) {
            // A folder with the database's name stands where the file should be.
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("ovast 2 ver.mdb")));
        } else {
            ExecSql(DatabasePath(), DemoSql());
            QFile file(DatabasePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            if (fault == QLatin1String("cut"))
                file.resize(1000);
            else if (fault == QLatin1String("random"))
                file.write(QByteArray(int(size), '\x5a'));
            else if (fault == QLatin1String("header"))
                file.write(QByteArray(100, '\x5a'));
            else
                file.seek(100), file.write(QByteArray(3996, '\x5a'));
        }
        ReportRecorder reports;
        StartUp();
        QVERIFY2(reports.texts.size() == 1, qPrintable(reports.texts.join(u'\n')));
        QVERIFY2(reports.texts[0].contains(QStringLiteral("«ovast 2 ver.mdb»")), qPrintable(reports.texts[0]));
        for (db::TADOTable* t : Tables())
            QVERIFY(!t->Active());
    }

    void editPendingAtExitIsLost()
    {
        ExecSql(DatabasePath(), DemoSql());
        StartUp();
        // The edit is left unposted when the module is deleted. After restarting, the field shows
        // the stored text, so nothing pending is saved at exit.
        DataModule2->ADOTable5->Edit();
        DataModule2->ADOTable5->FieldByName(QStringLiteral("Заключение"))->SetText(QStringLiteral("черновик"));
        ShutDown();
        StartUp();
        QCOMPARE(DataModule2->ADOTable5->FieldByName(QStringLiteral("Заключение"))->DisplayText(),
                 QStringLiteral("Годно к эксплуатации"));
    }
};

// Creates the application and runs every private slot of TestDbModule as a test.
QTEST_MAIN(TestDbModule)
#include "test_db_module.moc"
