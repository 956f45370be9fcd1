#include "DbTestSupport.h"
#include "PgTestServer.h"

#include "db/DataSource.h"
#include "db/DatabaseFile.h"
#include "db/PgEngine.h"
#include "db/SqliteEngine.h"
#include "rtl/DateTime.h"
#include "rtl/Exception.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>

using namespace db;

namespace {

// Kinds of equipment with details. "Галоши" and "Боты" share their "Организация" value; one
// name holds an apostrophe, one both "'" and "#"; one parameter row has no kind.
const char* const KindsSql = R"SQL(
CREATE TABLE "защитное средство" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(100), "Организация" VARCHAR(100));
CREATE TABLE "Токи и напряжения" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(100),
    "изолирующая часть" VARCHAR(20), "Переодичность" INTEGER);
CREATE TABLE "дата" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(100), "№" VARCHAR(20), "колличество" INTEGER);
INSERT INTO "защитное средство" ("Средство", "Организация") VALUES
    ('Перчатки', 'П'), ('Галоши', 'Г'), ('Боты', 'Г'), ('Клещи ''Мастер''', 'К'), ('Указатель ''УН'' #2', 'У');
INSERT INTO "Токи и напряжения" ("Средство", "изолирующая часть", "Переодичность") VALUES
    ('Галоши', '3,5 кВ', 365), ('Перчатки', '6 кВ', 180), ('Галоши', '3,5 кВ (повторно)', 30),
    ('Клещи ''Мастер''', '2 кВ', 730), ('Указатель ''УН'' #2', NULL, 365), ('Указатель ''УН''', 'чужая', 1),
    (NULL, 'без вида', 7);
INSERT INTO "дата" ("Средство", "№", "колличество") VALUES
    ('П', '1', 10), ('Г', '2', 5), ('Г', '3', 6), ('П', '4', 11);
)SQL";

// Records every notification a data source passes on.
class RecordingLink : public TDataLink {
public:
    QStringList events;

protected:
    void ActiveChanged() override { events << QStringLiteral("active"); }
    void DataSetChanged() override { events << QStringLiteral("changed"); }
    void DataSetScrolled() override { events << QStringLiteral("scrolled"); }
    void RecordChanged(TField* field) override
    {
        events << QStringLiteral("record:") + (field ? field->FieldName() : QString());
    }
    void EditingChanged() override { events << QStringLiteral("editing"); }
    void UpdateData() override { events << QStringLiteral("update"); }
};

}  // namespace

// Runs on an SQLite file, or with a server the same cases on a PostgreSQL database that a
// settings file beside the database's name selects.
class TestDbCursor : public QObject {
    Q_OBJECT

public:
    explicit TestDbCursor(PgTestServer* server = nullptr) : server_(server) {}

private:
    static inline const QString ServerDatabase = QStringLiteral("cursor");
    PgTestServer* server_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    void Exec(const QString& sql)
    {
        if (server_)
            server_->Exec(ServerDatabase, PgTestServer::FromSqliteDialect(sql));
        else
            ExecSql(path_, sql);
    }

    // The kinds (ADOTable2) with their parameters (ADOTable4) and test records (ADOTable3).
    struct Kinds {
        explicit Kinds(const QString& path) : c(path)
        {
            kinds = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
            kindsSource = c.Source(kinds);
            records = c.Table(QStringLiteral("ADOTable3"), QStringLiteral("дата"), kindsSource,
                              QStringLiteral("Организация"), QStringLiteral("Средство"));
            recordsSource = c.Source(records);
            params = c.Table(QStringLiteral("ADOTable4"), QStringLiteral("Токи и напряжения"), kindsSource,
                             QStringLiteral("Средство"), QStringLiteral("Средство"));
            paramsSource = c.Source(params);
        }
        void Open()
        {
            kinds->Open();
            records->Open();
            params->Open();
        }
        Cursors c;
        TADOTable* kinds;
        TDataSource* kindsSource;
        TADOTable* records;
        TDataSource* recordsSource;
        TADOTable* params;
        TDataSource* paramsSource;
    };

    QStringList FileColumn(const QString& sql)
    {
        if (server_)
            return server_->Query(ServerDatabase, sql);
        QStringList out;
        sqlite3* handle = nullptr;
        sqlite3_open_v2(path_.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out << (sqlite3_column_type(stmt, 0) == SQLITE_NULL
                        ? QStringLiteral("<null>")
                        : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        sqlite3_close(handle);
        return out;
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        if (server_) {
            server_->Exec(ServerDatabase, QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
            server_->WriteSettings(dir_->path(), ServerDatabase);
        }
        Exec(QString::fromUtf8(KindsSql));
    }
    void cleanup() { dir_.reset(); }

    void fieldKindsFollowDeclaredTypes_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::newRow("varchar") << "VARCHAR(50)" << int(ftString) << 50;
        QTest::newRow("text(n)") << "TEXT(12)" << int(ftString) << 12;
        QTest::newRow("text") << "TEXT" << int(ftString) << 0;
        QTest::newRow("integer") << "INTEGER" << int(ftInteger) << 0;
        QTest::newRow("real") << "REAL" << int(ftFloat) << 0;
        QTest::newRow("double") << "DOUBLE PRECISION" << int(ftFloat) << 0;
        QTest::newRow("date") << "DATE" << int(ftDate) << 0;
        QTest::newRow("boolean") << "BOOLEAN" << int(ftBoolean) << 0;
        QTest::newRow("none") << "" << int(ftOther) << 0;
    }
    void fieldKindsFollowDeclaredTypes()
    {
        QFETCH(QString, declared);
        QFETCH(int, kind);
        QFETCH(int, size);
        int gotSize = -1;
        QCOMPARE(int(FieldTypeOfDeclared(declared, &gotSize)), kind);
        QCOMPARE(gotSize, size);
    }

    void displayTexts_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        const QString sep = rtl::Formats().decimalSeparator;
        QTest::newRow("text") << "VARCHAR(20)" << "'abc'" << "abc";
        QTest::newRow("negative integer") << "INTEGER" << "-42" << "-42";
        QTest::newRow("fraction") << "REAL" << "2.5" << "2" + sep + "5";
        QTest::newRow("whole fraction") << "REAL" << "365" << "365";
        QTest::newRow("15 digits") << "REAL" << "1.0/3" << "0" + sep + "333333333333333";
        QTest::newRow("sum rounds") << "REAL" << "0.1+0.2" << "0" + sep + "3";
        QTest::newRow("null") << "INTEGER" << "NULL" << "";
        QTest::newRow("date") << "DATE" << "'2025-03-04'"
                              << rtl::Formats().locale.toString(QDate(2025, 3, 4), rtl::Formats().shortDateFormat);
    }
    void displayTexts()
    {
        QFETCH(QString, declared);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        Exec(QStringLiteral("CREATE TABLE t (v %1); INSERT INTO t VALUES (%2);").arg(declared, stored));
        Cursors c(path_);
        TADOTable* t = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        t->Open();
        QCOMPARE(t->FieldByName(QStringLiteral("V"))->DisplayText(), shown);
    }

    void nullAndEmptyTextDiffer()
    {
        Exec(QStringLiteral("CREATE TABLE t (v VARCHAR(5)); INSERT INTO t VALUES (NULL), ('');"));
        Cursors c(path_);
        TADOTable* t = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("t"));
        t->Open();
        TField* v = t->FieldByName(QStringLiteral("v"));
        QVERIFY(v->IsNull());
        t->Next();
        QVERIFY(!v->IsNull());
        QCOMPARE(v->Value(), QVariant(QString()));
        QCOMPARE(v->Size(), 5);
    }

    void fieldsByNameIgnoringCase()
    {
        Kinds k(path_);
        k.Open();
        QCOMPARE(k.kinds->FindField(QStringLiteral("СРЕДСТВО")), k.kinds->Fields()[1].get());
        QCOMPARE(ErrorOf([&] { k.kinds->FieldByName(QStringLiteral("Цвет")); }),
                 QStringLiteral("ADOTable2: Field 'Цвет' not found"));
    }

    void textsParsePerKind_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("refused");
        QTest::newRow("integer") << "колличество" << " 12 " << QVariant(qint64(12)) << false;
        QTest::newRow("empty integer is null") << "колличество" << "" << QVariant() << false;
        QTest::newRow("not an integer") << "колличество" << "12а" << QVariant() << true;
        QTest::newRow("empty text stays text") << "№" << "" << QVariant(QString()) << false;
        QTest::newRow("text at its length") << "№" << QString(20, u'x') << QVariant(QString(20, u'x')) << false;
        QTest::newRow("text too long") << "№" << QString(21, u'x') << QVariant() << true;
    }
    void textsParsePerKind()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(bool, refused);
        Kinds k(path_);
        k.Open();
        k.records->Edit();
        TField* f = k.records->FieldByName(field);
        const QVariant before = f->Value();
        const QString error = ErrorOf([&] { f->SetText(text); });
        QCOMPARE(!error.isEmpty(), refused);
        QCOMPARE(f->Value(), refused ? before : value);
    }

    void validCharsFollowKind()
    {
        Kinds k(path_);
        k.Open();
        TField* count = k.records->FieldByName(QStringLiteral("колличество"));
        QVERIFY(count->IsValidChar(u'7'));
        QVERIFY(count->IsValidChar(u'-'));
        QVERIFY(!count->IsValidChar(u'а'));
        QVERIFY(k.records->FieldByName(QStringLiteral("№"))->IsValidChar(u'№'));
        QVERIFY(!k.records->FieldByName(QStringLiteral("Код"))->CanModify());
    }

    void movesAndFlags()
    {
        Kinds k(path_);
        k.Open();
        TADOTable* t = k.kinds;
        QCOMPARE(t->RecordCount(), 5);
        QVERIFY(t->Bof() && !t->Eof());
        t->Prior();
        QCOMPARE(t->RecNo(), 0);
        t->Next();
        QVERIFY(!t->Bof() && !t->Eof());
        QCOMPARE(t->MoveBy(10), 3);
        QVERIFY(t->Eof());
        t->First();
        QCOMPARE(t->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Перчатки"));
        t->Last();
        QVERIFY(t->Eof() && !t->Bof());

        Exec(QStringLiteral("CREATE TABLE empty (v TEXT);"));
        TADOTable* e = k.c.Table(QStringLiteral("ADOTable5"), QStringLiteral("empty"));
        e->Open();
        QVERIFY(e->Bof() && e->Eof() && e->IsEmpty());
        QCOMPARE(e->RecNo(), -1);
        QVERIFY(e->FieldByName(QStringLiteral("v"))->DisplayText().isEmpty());
    }

    void closedCursorRefusesWork()
    {
        Kinds k(path_);
        QCOMPARE(ErrorOf([&] { k.kinds->Next(); }),
                 QStringLiteral("ADOTable2: Cannot perform this operation on a closed dataset"));
        QVERIFY(k.kinds->Bof() && k.kinds->Eof());
    }

    void locateExactAndPrefix()
    {
        Kinds k(path_);
        k.Open();
        QVERIFY(k.kinds->Locate(QStringLiteral("средство"), QStringLiteral("Боты")));
        QCOMPARE(k.kinds->RecNo(), 2);
        QVERIFY(k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("гАЛ"), true));
        QCOMPARE(k.kinds->RecNo(), 1);
        QVERIFY(!k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("гал")));
        QVERIFY(!k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("Шланг"), true));
        QCOMPARE(k.kinds->RecNo(), 1);
        // The first of several equal values in the cursor's order.
        QVERIFY(k.kinds->Locate(QStringLiteral("Организация"), QStringLiteral("Г")));
        QCOMPARE(k.kinds->RecNo(), 1);
        // Within the rows the detail shows for "Галоши" only.
        QVERIFY(!k.records->Locate(QStringLiteral("колличество"), QStringLiteral("11")));
        QVERIFY(k.records->Locate(QStringLiteral("колличество"), QStringLiteral("6")));
        QCOMPARE(k.records->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("3"));
    }

    // Texts sort ignoring case first, then by case, and a prefix is found ignoring case:
    // Cyrillic with Ё, Latin, and letters beyond the basic plane (Deseret) alike.
    void textsSortIgnoringCaseFirst()
    {
        Exec(QStringLiteral("CREATE TABLE \"шифры\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Шифр\" VARCHAR(20));"
                            "INSERT INTO \"шифры\" (\"Шифр\") VALUES ('ёж'), ('Ель'), ('ЁЖ'), ('ель'), ('Жук'), ('b'),"
                            " ('A'), ('a'), ('\U00010428a'), ('\U00010400b'), ('ЯМА'), ('€');"));
        Cursors c(path_);
        TADOTable* codes = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("шифры"), nullptr, QString(),
                                   QStringLiteral("Шифр"));
        codes->Open();
        QCOMPARE(Column(codes, QStringLiteral("Шифр")),
                 (QStringList{"A", "a", "b", "Ель", "ель", "Жук", "ЯМА", "ЁЖ", "ёж", "€", "\U00010428a", "\U00010400b"}));
        const std::pair<const char*, const char*> prefixes[] = {
            {"ё", "ЁЖ"}, {"ЕЛ", "Ель"}, {"\U00010400", "\U00010428a"}, {"\U00010428B", "\U00010400b"}, {"€", "€"}};
        for (const auto& [prefix, found] : prefixes) {
            QVERIFY2(codes->Locate(QStringLiteral("Шифр"), QString::fromUtf8(prefix), true), prefix);
            QCOMPARE(codes->FieldByName(QStringLiteral("Шифр"))->DisplayText(), QString::fromUtf8(found));
        }
    }

    // The detail shows its kind's rows sorted on the key, read order kept among equals.
    void detailFollowsMaster()
    {
        Kinds k(path_);
        k.Open();
        QCOMPARE(k.params->MasterFilter(), QStringLiteral("(Средство='Перчатки')"));
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{"180"});
        QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"1", "4"}));
        k.kinds->Next();
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), (QStringList{"365", "30"}));
        QCOMPARE(k.params->RecNo(), 0);
        k.kinds->Next();
        QVERIFY(k.params->IsEmpty());
        QVERIFY(k.params->FieldByName(QStringLiteral("Переодичность"))->DisplayText().isEmpty());
    }

    void equalMasterValuesKeepDetailRow()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        k.records->Next();
        QCOMPARE(k.records->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("3"));
        k.kinds->Next();  // "Боты", the same "Организация"
        QCOMPARE(k.records->FieldByName(QStringLiteral("№"))->DisplayText(), QStringLiteral("3"));
        k.kinds->Next();
        QVERIFY(k.records->IsEmpty());
    }

    void namesWithQuotesSelectTheirRows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("apostrophe") << "Клещи 'Мастер'" << "(Средство=#Клещи 'Мастер'#)" << QStringList{"2 кВ"};
        QTest::newRow("apostrophe and hash") << "Указатель 'УН' #2" << "(Средство=#Указатель 'УН' #2#)"
                                             << QStringList{""};
    }
    void namesWithQuotesSelectTheirRows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, filter);
        QFETCH(QStringList, values);
        Kinds k(path_);
        k.Open();
        QVERIFY(k.kinds->Locate(QStringLiteral("Средство"), kind));
        QCOMPARE(k.params->MasterFilter(), filter);
        QCOMPARE(Column(k.params, QStringLiteral("изолирующая часть")), values);
    }

    void renamingKindMovesNameKeyedDetails()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        k.kinds->Edit();
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки"));
        // Stored, not yet posted: the parameters already follow the new name.
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{"180"});
        QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"2", "3"}));
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Галоши новые"));
        QVERIFY(k.params->IsEmpty());
        k.kinds->Post();
        QVERIFY(k.params->IsEmpty());
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Средство\" FROM \"Токи и напряжения\" WHERE \"Переодичность\" = 30")),
                 QStringList{"Галоши"});
    }

    void insertedKindShowsNullKeyedRowsUntilNamed()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Append();
        QCOMPARE(k.params->MasterFilter(), QStringLiteral("(Средство=Null)"));
        QCOMPARE(Column(k.params, QStringLiteral("изолирующая часть")), QStringList{"без вида"});
        QVERIFY(k.records->IsEmpty());
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Галоши"));
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), (QStringList{"365", "30"}));
        k.kinds->Cancel();
        QCOMPARE(k.kinds->RecordCount(), 5);
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{"180"});
    }

    void newDetailRecordTakesMasterKeyButCountsAsUnchanged()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        k.params->Append();
        QCOMPARE(k.params->FieldByName(QStringLiteral("Средство"))->Value(), QVariant(QStringLiteral("Галоши")));
        QVERIFY(!k.params->Modified());
        k.params->CheckBrowseMode();
        QCOMPARE(k.params->RecordCount(), 2);
        k.records->Insert();
        QCOMPARE(k.records->FieldByName(QStringLiteral("Средство"))->Value(), QVariant(QStringLiteral("Г")));
        k.records->Prior();
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"Токи и напряжения\"")), QStringList{"7"});
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"дата\"")), QStringList{"4"});

        k.params->Append();
        k.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("90"));
        k.kinds->Next();  // leaving the kind posts the changed new row with the key it got
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Средство\" FROM \"Токи и напряжения\" WHERE \"Переодичность\" = 90")),
                 QStringList{"Галоши"});
    }

    void movingOnWhileDetailEdited_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("changed is posted") << true;
        QTest::newRow("unchanged is dropped") << false;
    }
    void movingOnWhileDetailEdited()
    {
        QFETCH(bool, change);
        Kinds k(path_);
        k.Open();
        k.params->Edit();
        if (change)
            k.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("181"));
        k.kinds->Next();
        QCOMPARE(k.params->State(), dsBrowse);
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{change ? "181" : "180"});
        k.kinds->Prior();
        QCOMPARE(Column(k.params, QStringLiteral("Переодичность")), QStringList{change ? "181" : "180"});
    }

    // A detail whose record the engine refuses to post keeps its master where it is, whatever
    // would change the master: the refusal reaches the caller, the master has not moved, and
    // the detail is still editing the value typed, on the master's current record.
    void refusedDetailKeepsTheMaster_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char* operation : {"next", "last", "locate", "insert", "delete", "refresh", "rename", "post rename"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void refusedDetailKeepsTheMaster()
    {
        QFETCH(QString, operation);
        if (server_)
            server_->Exec(ServerDatabase,
                          QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                         "$$ BEGIN RAISE EXCEPTION 'unlucky periodicity'; END $$; "
                                         "CREATE TRIGGER refuse BEFORE UPDATE ON \"Токи и напряжения\" FOR EACH ROW "
                                         "WHEN (NEW.\"Переодичность\" = 13) EXECUTE FUNCTION refuse();"));
        else
            ExecSql(path_, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"Токи и напряжения\" "
                                          "WHEN NEW.\"Переодичность\" = 13 BEGIN SELECT RAISE(ABORT, 'unlucky periodicity'); END;"));
        Kinds k(path_);
        k.Open();
        TField* kind = k.kinds->FieldByName(QStringLiteral("Средство"));
        TField* periodicity = k.params->FieldByName(QStringLiteral("Переодичность"));
        k.params->Edit();
        periodicity->SetText(QStringLiteral("13"));

        const std::map<QString, std::function<void()>> operations = {
            {QStringLiteral("next"), [&] { k.kinds->Next(); }},
            {QStringLiteral("last"), [&] { k.kinds->Last(); }},
            {QStringLiteral("locate"), [&] { k.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("Галоши")); }},
            {QStringLiteral("insert"), [&] { k.kinds->Insert(); }},
            {QStringLiteral("delete"), [&] { k.kinds->Delete(); }},
            {QStringLiteral("refresh"), [&] { k.kinds->Refresh(); }},
            {QStringLiteral("rename"), [&] {
                 k.kinds->Edit();
                 kind->SetText(QStringLiteral("Перчатки новые"));
             }},
            {QStringLiteral("post rename"), [&] {
                 k.kinds->Edit();
                 k.kinds->SetFieldValue(k.kinds->FieldByName(QStringLiteral("Организация")), QStringLiteral("П2"));
                 k.kinds->Post();
             }},
        };
        QCOMPARE(ErrorOf(operations.at(operation)), QStringLiteral("unlucky periodicity"));

        QCOMPARE(k.kinds->RecNo(), 0);
        QCOMPARE(kind->DisplayText(), QStringLiteral("Перчатки"));
        QCOMPARE(k.params->MasterFilter(), QStringLiteral("(Средство='Перчатки')"));
        QCOMPARE(k.params->State(), dsEdit);
        QCOMPARE(periodicity->DisplayText(), QStringLiteral("13"));
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"защитное средство\" WHERE \"Средство\" = 'Перчатки' AND \"Организация\" = 'П'")),
                 QStringList{"1"});

        // Once the detail can leave editing, the master moves as asked.
        periodicity->SetText(QStringLiteral("14"));
        k.kinds->Cancel();
        k.kinds->Next();
        QCOMPARE(kind->DisplayText(), QStringLiteral("Галоши"));
        QCOMPARE(k.params->State(), dsBrowse);
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"14"});
    }

    // A write refused because another user changed or deleted the row carries its way out:
    // dropping this change shows the row as the file now holds it, or no longer shows it.
    void refusedChangeCanBeDropped()
    {
        Kinds first(path_);
        Kinds second(path_);
        first.Open();
        second.Open();
        TField* a = first.params->FieldByName(QStringLiteral("Переодичность"));
        second.params->Edit();
        second.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("181"));
        second.params->Post();

        first.params->Edit();
        a->SetText(QStringLiteral("182"));
        std::function<void()> dropChange;
        try {
            first.params->Post();
        } catch (const rtl::EChangeRefused& refused) {
            dropChange = refused.dropChange;
        }
        QVERIFY(dropChange);
        QCOMPARE(first.params->State(), dsEdit);
        dropChange();
        QCOMPARE(first.params->State(), dsBrowse);
        QCOMPARE(a->DisplayText(), QStringLiteral("181"));

        second.params->Delete();
        first.params->Edit();
        a->SetText(QStringLiteral("183"));
        dropChange = nullptr;
        try {
            first.params->Post();
        } catch (const rtl::EChangeRefused& refused) {
            QVERIFY(refused.Message().contains(QStringLiteral("удалена другим пользователем")));
            dropChange = refused.dropChange;
        }
        QVERIFY(dropChange);
        dropChange();
        QVERIFY(first.params->IsEmpty());
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"0"});
    }

    void emptyMasterGivesNullKeys()
    {
        Exec(QStringLiteral("DELETE FROM \"защитное средство\";"));
        Kinds k(path_);
        k.Open();
        QCOMPARE(Column(k.params, QStringLiteral("изолирующая часть")), QStringList{"без вида"});
        QVERIFY(k.records->IsEmpty());
        k.records->Append();
        QVERIFY(k.records->FieldByName(QStringLiteral("Средство"))->IsNull());
        k.records->FieldByName(QStringLiteral("№"))->SetText(QStringLiteral("77"));
        k.records->Post();
        QCOMPARE(FileColumn(QStringLiteral("SELECT coalesce(\"Средство\", '<null>') FROM \"дата\" WHERE \"№\" = '77'")),
                 QStringList{"<null>"});
        QCOMPARE(Column(k.records, QStringLiteral("№")), QStringList{"77"});
    }

    void closedMasterShowsAllRows()
    {
        Exec(QStringLiteral("ALTER TABLE \"защитное средство\" RENAME TO \"виды\";"));
        Kinds k(path_);
        QVERIFY(!ErrorOf([&] { k.kinds->Open(); }).isEmpty());
        k.params->Open();
        QCOMPARE(k.params->RecordCount(), 7);
        QVERIFY(k.params->MasterFilter().isEmpty());

        Exec(QStringLiteral("ALTER TABLE \"виды\" RENAME TO \"защитное средство\";"));
        k.kinds->Open();
        QCOMPARE(k.params->RecordCount(), 1);
        k.params->Edit();
        k.params->FieldByName(QStringLiteral("Переодичность"))->SetText(QStringLiteral("200"));
        k.kinds->Close();
        QCOMPARE(k.params->RecordCount(), 7);
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"200"});
    }

    void notificationsReachEveryLinkInOrder()
    {
        Kinds k(path_);
        RecordingLink onKinds;
        RecordingLink onParams;
        onKinds.SetDataSource(k.kindsSource);
        onParams.SetDataSource(k.paramsSource);
        k.Open();
        QCOMPARE(onKinds.events, QStringList{"active"});
        QCOMPARE(onParams.events, QStringList{"active"});
        onKinds.events.clear();
        onParams.events.clear();

        k.kinds->Next();
        QCOMPARE(onKinds.events, QStringList{"scrolled"});
        QCOMPARE(onParams.events, QStringList{"changed"});
        onKinds.events.clear();
        onParams.events.clear();

        k.kinds->Edit();
        k.kinds->FieldByName(QStringLiteral("Организация"))->SetText(QStringLiteral("Г2"));
        k.kinds->Post();
        QCOMPARE(onKinds.events, (QStringList{"editing", "record:Организация", "update", "changed", "editing"}));
        QVERIFY(onParams.events.isEmpty());  // its key field did not change
    }

    void fieldLinkFollowsItsField()
    {
        Kinds k(path_);
        ui::TComponent control;
        control.SetName(QStringLiteral("DBEdit2"));
        TFieldDataLink link;
        link.SetControl(&control);
        link.SetFieldName(QStringLiteral("№"));
        QString text;
        link.OnDataChange = [&] { text = link.Field() ? link.Field()->DisplayText() : QString(); };
        QString pending;
        link.OnUpdateData = [&] { link.Field()->SetText(pending); };
        link.SetDataSource(k.recordsSource);
        k.Open();
        QCOMPARE(text, QStringLiteral("1"));
        k.kinds->Next();
        QCOMPARE(text, QStringLiteral("2"));

        QVERIFY(link.Edit());
        pending = QStringLiteral("2а");
        link.Modified();
        k.records->Post();  // stores the pending text first
        QCOMPARE(text, QStringLiteral("2а"));
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"дата\" WHERE \"№\" = '2а'")), QStringList{"1"});

        k.recordsSource->SetAutoEdit(false);
        QVERIFY(!link.Edit());
        k.recordsSource->SetAutoEdit(true);
        k.kinds->Last();
        QVERIFY(k.records->IsEmpty());
        QVERIFY(link.Edit());  // on an empty cursor: a new record
        QCOMPARE(k.records->State(), dsInsert);
    }

    void fieldLinkReportsMissingField()
    {
        Kinds k(path_);
        k.Open();
        ui::TComponent control;
        control.SetName(QStringLiteral("DBEdit2"));
        TFieldDataLink link;
        link.SetControl(&control);
        link.SetFieldName(QStringLiteral("Номер"));
        int shown = 0;
        link.OnDataChange = [&] { ++shown; };
        QCOMPARE(ErrorOf([&] { link.SetDataSource(k.recordsSource); }),
                 QStringLiteral("DBEdit2: Field 'Номер' not found"));
        QVERIFY(!link.Field());
        QCOMPARE(shown, 1);  // the control still goes empty
    }

    void postsReadBackAndSurviveReopening()
    {
        {
            Kinds k(path_);
            k.Open();
            k.records->Append();
            QVERIFY(k.records->FieldByName(QStringLiteral("Код"))->IsNull());
            k.records->FieldByName(QStringLiteral("№"))->SetText(QStringLiteral("5"));
            k.records->FieldByName(QStringLiteral("колличество"))->SetText(QStringLiteral("3"));
            k.records->Post();
            QCOMPARE(k.records->FieldByName(QStringLiteral("Код"))->DisplayText(), QStringLiteral("5"));
            QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"1", "4", "5"}));
            QCOMPARE(k.records->RecNo(), 2);

            k.records->First();
            k.records->Edit();
            k.records->FieldByName(QStringLiteral("колличество"))->SetValue(qint64(99));
            k.records->Post();
            k.records->Next();
            k.records->Delete();
            QCOMPARE(Column(k.records, QStringLiteral("№")), (QStringList{"1", "5"}));
        }
        Kinds again(path_);
        again.Open();
        QCOMPARE(Column(again.records, QStringLiteral("№")), (QStringList{"1", "5"}));
        QCOMPARE(Column(again.records, QStringLiteral("колличество")), (QStringList{"99", "3"}));
        QCOMPARE(Column(again.records, QStringLiteral("Средство")), (QStringList{"П", "П"}));
    }

    void cancelRestoresValuesAndPosition()
    {
        Kinds k(path_);
        k.Open();
        k.kinds->Next();
        k.kinds->Edit();
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("X"));
        k.kinds->Cancel();
        QCOMPARE(k.kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Галоши"));
        k.kinds->Insert();
        QCOMPARE(k.kinds->RecNo(), 1);
        QCOMPARE(k.kinds->RecordCount(), 6);
        k.kinds->Cancel();
        QCOMPARE(k.kinds->RecNo(), 1);
        QCOMPARE(k.kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Галоши"));
        // Down past the last row appends; Up drops the untouched new row.
        k.kinds->Last();
        k.kinds->Append();
        k.kinds->Prior();
        QCOMPARE(k.kinds->State(), dsBrowse);
        QCOMPARE(k.kinds->RecNo(), 4);
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"защитное средство\"")), QStringList{"5"});
    }

    // Two users of one file: the second write of a row is refused, nothing is lost.
    void secondWriterOfARowIsRefused()
    {
        Kinds first(path_);
        Kinds second(path_);
        first.Open();
        second.Open();
        TField* a = first.params->FieldByName(QStringLiteral("Переодичность"));
        TField* b = second.params->FieldByName(QStringLiteral("Переодичность"));
        first.params->Edit();
        a->SetText(QStringLiteral("181"));
        first.params->Post();

        second.params->Edit();
        b->SetText(QStringLiteral("182"));
        const QString refused = ErrorOf([&] { second.params->Post(); });
        QVERIFY2(refused.contains(QStringLiteral("изменена другим пользователем")), qPrintable(refused));
        QCOMPARE(second.params->State(), dsEdit);
        QCOMPARE(b->DisplayText(), QStringLiteral("182"));
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Переодичность\" FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"181"});

        second.params->Cancel();
        second.params->Refresh();
        QCOMPARE(b->DisplayText(), QStringLiteral("181"));
        second.params->Edit();
        b->SetText(QStringLiteral("182"));
        second.params->Post();

        // A delete of a row changed since it was read is refused too; one deleted is named so.
        QVERIFY(ErrorOf([&] { first.params->Delete(); }).contains(QStringLiteral("изменена другим пользователем")));
        second.params->Delete();
        first.params->Edit();
        a->SetText(QStringLiteral("1"));
        QVERIFY(ErrorOf([&] { first.params->Post(); }).contains(QStringLiteral("удалена другим пользователем")));
        QCOMPARE(FileColumn(QStringLiteral("SELECT count(*) FROM \"Токи и напряжения\" WHERE \"Средство\" = 'Перчатки'")),
                 QStringList{"0"});
    }

    void refreshReadsHeldRowsOnly()
    {
        Kinds k(path_);
        k.Open();
        Exec(QStringLiteral("UPDATE \"защитное средство\" SET \"Средство\" = 'Галоши ГД' WHERE \"Средство\" = 'Галоши';"
                                      "DELETE FROM \"защитное средство\" WHERE \"Средство\" = 'Боты';"
                                      "INSERT INTO \"защитное средство\" (\"Средство\") VALUES ('Новое');"));
        k.kinds->Next();
        QCOMPARE(k.kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(), QStringLiteral("Галоши"));
        k.kinds->Refresh();
        QCOMPARE(Column(k.kinds, QStringLiteral("Средство")),
                 (QStringList{"Перчатки", "Галоши ГД", "Клещи 'Мастер'", "Указатель 'УН' #2"}));
        QCOMPARE(k.kinds->RecNo(), 1);
        QVERIFY(k.params->IsEmpty());
    }

    // Another program holding the rows (the whole file, for SQLite) makes a write wait a few
    // seconds, then fail; the edit stays and goes through once the rows are free.
    void lockedFileMakesWriteWaitThenFail()
    {
        Kinds k(path_);
        k.Open();
        std::function<void()> release;
        int waitMs;
        QString expected;
        if (server_) {
            PGconn* other = PQconnectdb(server_->ConnInfo(ServerDatabase).constData());
            PQclear(PQexec(other, "BEGIN"));
            PGresult* locked = PQexec(other, "SELECT * FROM \"защитное средство\" FOR UPDATE");
            QCOMPARE(PQresultStatus(locked), PGRES_TUPLES_OK);
            PQclear(locked);
            release = [other] {
                PQclear(PQexec(other, "ROLLBACK"));
                PQfinish(other);
            };
            waitMs = PgEngine::LockTimeoutMs;
            expected = QStringLiteral("canceling statement due to lock timeout");
        } else {
            sqlite3* other = nullptr;
            sqlite3_open_v2(path_.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
            QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            release = [other] {
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                sqlite3_close(other);
            };
            waitMs = SqliteEngine::BusyTimeoutMs;
            expected = QStringLiteral("database is locked");
        }
        k.kinds->Edit();
        k.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки ПД"));
        QElapsedTimer waited;
        waited.start();
        const QString error = ErrorOf([&] { k.kinds->Post(); });
        QVERIFY(waited.elapsed() >= waitMs - 100);
        release();
        QCOMPARE(error, expected);
        QCOMPARE(k.kinds->State(), dsEdit);
        k.kinds->Post();
        QCOMPARE(FileColumn(QStringLiteral("SELECT \"Средство\" FROM \"защитное средство\" ORDER BY \"Код\" LIMIT 1")),
                 QStringList{"Перчатки ПД"});
    }

    void missingFileIsNeverCreated()
    {
        if (server_)
            QSKIP("a server database is not a file");
        const QString missing = dir_->filePath(QStringLiteral("нет.mdb"));
        Cursors c(missing);
        QCOMPARE(ErrorOf([&] { c.connection->Open(); }), MissingFileMessage(missing));
        QVERIFY(!QFile::exists(missing));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
#ifdef OVAST_CURSOR_ON_SERVER
    PgTestServer server;
    server.CreateDatabase(QStringLiteral("cursor"));
    TestDbCursor test(&server);
#else
    TestDbCursor test;
#endif
    return QTest::qExec(&test, argc, argv);
}
#include "test_db_cursor.moc"
