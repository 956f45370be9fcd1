#include "DbTestSupport.h"
#include "Unit2.h"

#include "db/DataClasses.h"
#include "db/DatabaseFile.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/ClassRegistry.h"
#include "ui/Reader.h"

#include <QDir>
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
        link.SetControl(this);
        link.OnDataChange = [this] { text = link.Field() ? link.Field()->DisplayText() : QString(); };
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
    TTestDBEdit* DBEdit2 = nullptr;
    TTestDBEdit* DBEdit1 = nullptr;
};

namespace {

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

const QString ConnectionString = QStringLiteral(
    "Provider=Microsoft.Jet.OLEDB.4.0;Password=\"\";User ID=Admin;Data Source=ovast 2 ver.mdb;"
    "Mode=Share Deny None;Extended Properties=\"\";Jet OLEDB:System database=\"\";"
    "Jet OLEDB:Registry Path=\"\";Jet OLEDB:Database Password=\"\";Jet OLEDB:Engine Type=5;"
    "Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk Ops=2;"
    "Jet OLEDB:Global Bulk Transactions=1;Jet OLEDB:New Database Password=\"\";"
    "Jet OLEDB:Create System Database=False;Jet OLEDB:Encrypt Database=False;"
    "Jet OLEDB:Don't Copy Locale on Compact=False;Jet OLEDB:Compact Without Replica Repair=False;"
    "Jet OLEDB:SFP=False");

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
    std::unique_ptr<QTemporaryDir> dir_;
    QString startDir_;
    TStandInForm1* form1_ = nullptr;

    // Starts up as the program does: the main window's description is read first, then
    // the data module is created, with the folder as current directory.
    void StartUp()
    {
        form1_ = new TStandInForm1(app_.get());
        ui::Reader::ReadRootText(form1_, Form1Description, QString());
        ui::Application->CreateForm(DataModule2);
    }

    void ShutDown()
    {
        delete DataModule2;
        DataModule2 = nullptr;
        delete form1_;
        form1_ = nullptr;
    }

    QString DatabasePath() const { return dir_->filePath(QStringLiteral("ovast 2 ver.mdb")); }

private slots:
    void initTestCase()
    {
        app_ = std::make_unique<ui::TApplication>();
        db::RegisterDataClasses();
        ui::RegisterClass<TTestDBEdit>();
        startDir_ = QDir::currentPath();
    }
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(dir_->path());
    }
    void cleanup()
    {
        ShutDown();
        QDir::setCurrent(startDir_);
        dir_.reset();
    }
    void cleanupTestCase() { app_.reset(); }

    void demoDatabaseOpensEveryTable()
    {
        ExecSql(DatabasePath(), DemoSql());
        ReportRecorder reports;
        StartUp();
        QCOMPARE(reports.texts, QStringList());

        QStringList members;
        for (ui::TComponent* c : DataModule2->Components())
            members << c->Name();
        QStringList expected{"ADOConnection1"};
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("ADOTable%1").arg(i) << QStringLiteral("DataSource%1").arg(i);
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

        // Each of the eleven reports names the file and its folder.
        QStringList eleven;
        for (int i = 0; i < 11; ++i)
            eleven << db::MissingFileMessage(QDir(dir_->path()).filePath(QStringLiteral("ovast 2 ver.mdb")));
        QStringList all;
        for (int i = 1; i <= 10; ++i)
            all << QStringLiteral("ADOTable%1").arg(i);
        QTest::newRow("missing file") << QString() << eleven << all << 0;
        QTest::newRow("missing table") << "DROP TABLE \"Ток\";" << QStringList{"no such table: Ток."}
                                       << QStringList{"ADOTable8"} << 3;
        QTest::newRow("detail without key field")
            << "DROP INDEX \"пороги по средству\"; ALTER TABLE \"Порогток\" DROP COLUMN \"Средство\";"
            << QStringList{"ADOTable7: Field 'Средство' not found."} << QStringList{"ADOTable7"} << 3;
        QTest::newRow("master without a master field")
            << "ALTER TABLE \"защитное средство\" DROP COLUMN \"Организация\";"
            << QStringList{"ADOTable2: Field 'Организация' not found."} << QStringList() << 9;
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
        if (!sql.isEmpty())
            ExecSql(DatabasePath(), DemoSql() + sql);
        ReportRecorder reports;
        StartUp();
        QCOMPARE(reports.texts, expectedReports);
        QVERIFY(DataModule2);
        for (db::TADOTable* t : Tables())
            QCOMPARE(t->Active(), !closed.contains(t->Name()));
        QCOMPARE(DataModule2->ADOTable3->RecordCount(), datesShown);
        QVERIFY(!QFile::exists(DatabasePath()) == sql.isEmpty());
        if (closed.contains(QStringLiteral("ADOTable3")))
            QVERIFY(form1_->DBEdit2->text.isEmpty());
    }

    void editPendingAtExitIsLost()
    {
        ExecSql(DatabasePath(), DemoSql());
        StartUp();
        DataModule2->ADOTable5->Edit();
        DataModule2->ADOTable5->FieldByName(QStringLiteral("Заключение"))->SetText(QStringLiteral("черновик"));
        ShutDown();
        StartUp();
        QCOMPARE(DataModule2->ADOTable5->FieldByName(QStringLiteral("Заключение"))->DisplayText(),
                 QStringLiteral("Годно к эксплуатации"));
    }
};

QTEST_MAIN(TestDbModule)
#include "test_db_module.moc"
