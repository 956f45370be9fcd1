// The program's data layer on a PostgreSQL server: moving a database there, what one
// program's writes do to another's cursors, and the server going away.

#include "DbTestSupport.h"
#include "PgTestServer.h"

#include "db/DataSource.h"
#include "db/PgEngine.h"
#include "db/ServerCopy.h"
#include "rtl/Exception.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace db;

namespace {

// The nine tables of the demo database that the copy test checks one by one. The copy is expected
// to return these nine plus three more, so a table added to the demo must also be added here or
// the size check fails.
const char* const DemoTables[] = {"Организация", "защитное средство", "дата", "Токи и напряжения",
                                  "заключение", "Испытание провел", "Порогток", "Ток", "Журнал"};

// The values a new row of a demo table needs, where it has columns that must be filled in.
QString NewRowValues(const QString& table)
{
    // The journal gets a test date and a written time because the demo's definition of it needs
    // them. Every other table takes DEFAULT VALUES. The returned text is placed right after the
    // table name in an INSERT.
    if (table == QStringLiteral("Журнал"))
        return QStringLiteral("(\"Дата испытания\", \"Записано\") VALUES ('2026-12-12', '2026-12-12 10:00:00')");
    return QStringLiteral("DEFAULT VALUES");
}

// Written in SQLite's dialect (AUTOINCREMENT), so the server tests pass it through
// FromSqliteDialect first. The four kinds are inserted in this order. The tests depend on that
// order, on Боты being the third row and on the first row having key 1.
const char* const KindsSql = R"SQL(
CREATE TABLE "защитное средство" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(100), "Организация" VARCHAR(100));
INSERT INTO "защитное средство" ("Средство", "Организация") VALUES
    ('Перчатки', 'П'), ('Галоши', 'Г'), ('Боты', 'Г'), ('Клещи', 'К');
)SQL";

// Reads the first column of the first row of the result as text. When there is no row the result
// is an empty string, and a NULL value comes back empty too. Callers aggregate to one value
// (count, group_concat) so that one row is enough.
QString SqliteValue(const QString& path, const QString& sql)
{
    sqlite3* handle = nullptr;
    // Opened read-only, so comparing against the source file cannot change what the copy read.
    sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // A length of -1 makes SQLite read the statement up to its terminating zero.
    sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr);
    QString value;
    // Only one step is taken, and any later rows are ignored.
    if (sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The statement is finalized before the handle is closed, because sqlite3_close refuses to
    // close a handle that still has statements.
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return value;
}

}  // namespace

// One PgTestServer serves every test function. Each function gets a fresh folder.
// UseServerDatabase writes settings there that point at a server database, and the program's
// cursors, opened on path_ in that folder, then read the server.
class TestDbServer : public QObject {
    Q_OBJECT

public:
    // The server is owned by main, which keeps it alive for the whole run.
    explicit TestDbServer(PgTestServer* server) : server_(server) {}

private:
    PgTestServer* server_;
    // Replaced in init before every test function and every data row, and deleted in cleanup, so
    // settings files never carry over from one test to the next.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;  // the database's name in the program's folder

    // One program: its connection and the kinds cursor.
    struct Program {
        // c is declared before kinds and kindsSource, so it is built first and the body can ask it
        // for the table and its data source.
        explicit Program(const QString& path) : c(path)
        {
            kinds = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
            kindsSource = c.Source(kinds);
        }
        // Shows the current record's kind as it is displayed. While the cursor is in edit state
        // this is the typed, unposted value, which is what the edit tests compare.
        QString Name() const { return kinds->FieldByName(QStringLiteral("Средство"))->DisplayText(); }
        Cursors c;
        TADOTable* kinds;
        TDataSource* kindsSource;
    };

    // Must run after init, because it writes the settings into dir_. Every later Cursors on path_
    // then goes to this database.
    void UseServerDatabase(const QString& database)
    {
        server_->CreateDatabase(database);
        server_->WriteSettings(dir_->path(), database);
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // Only a path is made here; no file is created at it.
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
    }
    void cleanup() { dir_.reset(); }

    void demoDatabaseCopiesExactly()
    {
        const QString source = dir_->filePath(QStringLiteral("demo.sqlite"));
        ExecSql(source, DemoSql());
        UseServerDatabase(QStringLiteral("copy"));
        // Copies every table of the SQLite file to the empty server database and returns one entry
        // per copied table.
        const QList<CopiedTable> copied = CopySqliteToServer(source, server_->ConnInfo(QStringLiteral("copy")));
        // The demo's tables, the two the journal keeps beside it and the last protocol number
        // of each year.
        QCOMPARE(copied.size(), qsizetype(std::size(DemoTables)) + 3);
        // Both sides give "year:last" pairs joined by commas in year order: string_agg sorts with
        // its own ORDER BY, and SQLite sorts through the ordered subquery. The two texts can then
        // be compared directly.
        const QString numbers = QStringLiteral("SELECT string_agg(\"Год\" || ':' || \"Последний\", ',' ORDER BY \"Год\") "
                                               "FROM \"Номера протоколов\"");
        QCOMPARE(server_->Query(QStringLiteral("copy"), numbers).value(0),
                 SqliteValue(source, QStringLiteral("SELECT group_concat(\"Год\" || ':' || \"Последний\", ',') FROM "
                                                    "(SELECT * FROM \"Номера протоколов\" ORDER BY \"Год\")")));
        for (const char* name : DemoTables) {
            const QString table = QString::fromUtf8(name);
            const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table);
            // Row counts are compared as text, from each side's own count(*).
            QCOMPARE(server_->Query(QStringLiteral("copy"), count).value(0), SqliteValue(source, count));
            // Numbering goes on after the highest key copied.
            const QString top = QStringLiteral("SELECT coalesce(max(\"Код\"), 0) + 1 FROM \"%1\"").arg(table);
            const QString expectedKey = SqliteValue(source, top);
            // The insert returns the key the server chose. Matching the expected key shows that
            // the server's numbering was moved past the copied keys. It also leaves one extra row
            // in each server table.
            QCOMPARE(server_->Query(QStringLiteral("copy"),
                                    QStringLiteral("INSERT INTO \"%1\" %2 RETURNING \"Код\"").arg(table, NewRowValues(table))),
                     QStringList{expectedKey});
        }
        // Defaults come along: a new test is not rejected and keeps no test day beside its date.
        QCOMPARE(server_->Query(QStringLiteral("copy"),
                                QStringLiteral("SELECT \"Брак\" || '/' || coalesce(\"День\", '-') FROM \"Журнал\" "
                                               "ORDER BY \"Код\" DESC LIMIT 1")),
                 QStringList{"0/-"});
        // The program reads the copy like the file: same rows in the same order.
        Cursors fromFile(source);
        // Reaches the server database "copy" through the settings that UseServerDatabase wrote
        // into the folder.
        Cursors fromServer(path_);
        for (const char* name : {"дата", "Токи и напряжения"}) {
            TADOTable* a = fromFile.Table(QStringLiteral("A"), QString::fromUtf8(name));
            TADOTable* b = fromServer.Table(QStringLiteral("B"), QString::fromUtf8(name));
            a->Open();
            b->Open();
            QCOMPARE(b->Fields().size(), a->Fields().size());
            for (size_t f = 0; f < a->Fields().size(); ++f) {
                QCOMPARE(b->Fields()[f]->FieldName(), a->Fields()[f]->FieldName());
                QCOMPARE(int(b->Fields()[f]->DataType()), int(a->Fields()[f]->DataType()));
                // The server table has one more row than the file (the insert above). The server
                // column is therefore cut to the file's record count before the values are
                // compared in order.
                QCOMPARE(Column(b, a->Fields()[f]->FieldName()).mid(0, a->RecordCount()),
                         Column(a, a->Fields()[f]->FieldName()));
            }
        }

        // A second copy into the now used database is refused and changes nothing.
        const QString refused = ErrorOf([&] { CopySqliteToServer(source, server_->ConnInfo(QStringLiteral("copy"))); });
        // The refusal is recognised by its text saying the target database is not empty.
        QVERIFY2(refused.contains(QStringLiteral("не пуста")), qPrintable(refused));
    }

    // The command takes an Access file too: converted first, then copied and checked.
    void accessDatabaseCopiesThroughTheCommand()
    {
        // The command is the separate copying program. It gets the Access fixture and the
        // connection string as its two arguments.
        UseServerDatabase(QStringLiteral("access"));
        QProcess command;
        command.start(QStringLiteral(OVAST_PGCOPY),
                      {QStringLiteral(OVAST_ACCESS_FIXTURE), QString::fromUtf8(server_->ConnInfo(QStringLiteral("access")))});
        // The command may take up to a minute.
        QVERIFY(command.waitForFinished(60000));
        // Standard output and standard error are joined, so the check messages are found whichever
        // stream carries them. They are also printed when a check fails.
        const QString output = QString::fromUtf8(command.readAllStandardOutput() + command.readAllStandardError());
        QVERIFY2(command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("Проверка пройдена")), qPrintable(output));
        // The check line for the fixture's table reports 8 rows and a checksum.
        QVERIFY2(output.contains(QStringLiteral("«Table»: строк 8, контрольная сумма")), qPrintable(output));
        const QStringList texts = server_->Query(QStringLiteral("access"),
                                                 QStringLiteral("SELECT \"Unicode\" FROM \"Table\" WHERE \"ID\" IN (1, 2, 3, 5) ORDER BY \"ID\""));
        // Rows with ASCII, Latin with diacritics, Cyrillic and CJK text must arrive unchanged.
        QCOMPARE(texts, (QStringList{"only ascii chars", "ääkkösiä", "Мир", "漢字仮名交じり文"}));
        // Key 9 from the server shows that its numbering continues past the copied rows.
        QCOMPARE(server_->Query(QStringLiteral("access"),
                                QStringLiteral("INSERT INTO \"Table\" (\"Unicode\") VALUES ('новая') RETURNING \"ID\"")),
                 QStringList{"9"});
    }

    void copyRefusedByServerLeavesNothing()
    {
        // The file has two tables. "виды" fits within its declared length, while "шифры" holds six
        // characters in a VARCHAR(3).
        const QString source = dir_->filePath(QStringLiteral("long.sqlite"));
        // SQLite keeps a text longer than its declared length; the server does not.
        ExecSql(source, QStringLiteral("CREATE TABLE \"виды\" (\"Код\" INTEGER PRIMARY KEY, \"Имя\" VARCHAR(3));"
                                       "CREATE TABLE \"шифры\" (\"Шифр\" VARCHAR(3));"
                                       "INSERT INTO \"виды\" VALUES (1, 'abc');"
                                       "INSERT INTO \"шифры\" VALUES ('abcdef');"));
        UseServerDatabase(QStringLiteral("refused"));
        // The copy fails on the too-long text, and the error must name the table "шифры".
        const QString error = ErrorOf([&] { CopySqliteToServer(source, server_->ConnInfo(QStringLiteral("refused"))); });
        QVERIFY2(error.contains(QStringLiteral("шифры")), qPrintable(error));
        // No table is left in the public schema, not even "виды", which copies without trouble. So
        // the whole copy was undone.
        QCOMPARE(server_->Query(QStringLiteral("refused"),
                                QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")),
                 QStringList{"0"});
    }

    // A text that cannot reach the server as it is stops the copy through the command, naming
    // the table, the record's key and the field; what was already written to the server in
    // the copy's transaction (the tables before it) is gone with it.
    void textThatCannotBeCarriedStopsTheCopy_data()
    {
        // Each row adds rows to the base script of the test below and gives the start of the error
        // the command must print. A table with a key names the record by that key, and the keyless
        // table names it by position ("запись № 2").
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("said");
        QTest::newRow("not UTF-8") << "INSERT INTO \"шифры\" VALUES (7, CAST(X'D09AC328' AS TEXT), 'x')"
                                   << "Таблица «шифры», запись «Код» = 7, поле «Шифр»: текст записан не в кодировке "
                                      "UTF-8 (байты: D0 9A C3 28)";
        QTest::newRow("zero byte") << "INSERT INTO \"шифры\" VALUES (8, 'x', CAST(X'610062' AS TEXT))"
                                   << "Таблица «шифры», запись «Код» = 8, поле «Примечание»: текст содержит нулевой байт";
        QTest::newRow("table without a key") << "INSERT INTO \"без ключа\" VALUES ('a'), (CAST(X'FF' AS TEXT))"
                                             << "Таблица «без ключа», запись № 2, поле «Текст»: текст записан не в "
                                                "кодировке UTF-8 (байты: FF)";
    }
    // Runs the copying command on a file holding one text that cannot be carried. It expects exit
    // code 1, the error first on standard error, and no table on the server.
    void textThatCannotBeCarriedStopsTheCopy()
    {
        QFETCH(QString, rows);
        QFETCH(QString, said);
        const QString source = dir_->filePath(QStringLiteral("bytes.sqlite"));
        // "виды" and "шифры" each get one valid row before the bad one. This gives the copy
        // something it would already have written when it meets the bad text.
        ExecSql(source, QStringLiteral("CREATE TABLE \"виды\" (\"Код\" INTEGER PRIMARY KEY, \"Имя\" TEXT);"
                                       "INSERT INTO \"виды\" VALUES (1, 'Перчатки');"
                                       "CREATE TABLE \"шифры\" (\"Код\" INTEGER PRIMARY KEY, \"Шифр\" TEXT, "
                                       "\"Примечание\" TEXT);"
                                       "INSERT INTO \"шифры\" VALUES (1, 'ПД', NULL);"
                                       "CREATE TABLE \"без ключа\" (\"Текст\" TEXT);")
                            + rows);
        UseServerDatabase(QStringLiteral("bytes"));
        QProcess command;
        command.start(QStringLiteral(OVAST_PGCOPY), {source, QString::fromUtf8(server_->ConnInfo(QStringLiteral("bytes")))});
        QVERIFY(command.waitForFinished(60000));
        const QString errors = QString::fromUtf8(command.readAllStandardError());
        QCOMPARE(command.exitCode(), 1);
        // The error must begin with "Ошибка: " followed exactly by the message from the data row.
        QVERIFY2(errors.startsWith(QStringLiteral("Ошибка: ") + said), qPrintable(errors));
        // The message must also say that nothing was written on the server.
        QVERIFY2(errors.contains(QStringLiteral("на сервере ничего не записано")), qPrintable(errors));
        QCOMPARE(server_->Query(QStringLiteral("bytes"),
                                QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")),
                 QStringList{"0"});
    }

    // Texts arrive byte for byte, also those the program's own reading would change (a
    // leading byte order mark), and the check compares bytes.
    void textsCopyByteForByte()
    {
        // Four rows. Row 1's text starts with the byte order mark named in the comment above. Row
        // 2 has a combining mark (char 776), an emoji sequence and a trailing space. Row 3 has CR
        // LF and a tab and a leap-day date. Row 4 is an empty, not NULL, text.
        const QString source = dir_->filePath(QStringLiteral("texts.sqlite"));
        ExecSql(source, QStringLiteral("CREATE TABLE \"тексты\" (\"Код\" INTEGER PRIMARY KEY, \"Текст\" TEXT, "
                                       "\"Дата\" DATE);"
                                       "INSERT INTO \"тексты\" VALUES "
                                       "(1, CAST(X'EFBBBFD09FD0B4' AS TEXT), '2026-12-12'),"
                                       "(2, 'е' || char(776) || ' 👩‍🔬 ', NULL),"
                                       "(3, 'строка' || char(13) || char(10) || 'вторая' || char(9), '2020-02-29'),"
                                       "(4, '', NULL)"));
        UseServerDatabase(QStringLiteral("texts"));
        // Exactly one table is copied, with all four rows.
        const QList<CopiedTable> copied = CopySqliteToServer(source, server_->ConnInfo(QStringLiteral("texts")));
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied[0].rows, 4);
        // The server side converts each text to UTF-8 bytes and hex-encodes them. A NULL date
        // shows as "-".
        const QString hexes = QStringLiteral("SELECT %1 FROM \"тексты\" ORDER BY \"Код\"");
        QStringList fromFile;
        // The file side is read row by row in key order. It is lowercased because encode() writes
        // lowercase hex; row 4's empty text gives "|-".
        for (int code = 1; code <= 4; ++code)
            fromFile << SqliteValue(source, QStringLiteral("SELECT lower(hex(\"Текст\")) || '|' || ifnull(\"Дата\", '-') "
                                                           "FROM \"тексты\" WHERE \"Код\" = %1").arg(code));
        QCOMPARE(server_->Query(QStringLiteral("texts"),
                                hexes.arg(QStringLiteral("encode(convert_to(\"Текст\", 'UTF8'), 'hex') || '|' || "
                                                         "coalesce(\"Дата\"::text, '-')"))),
                 fromFile);
    }

    void schemaScriptMatchesTheCopy()
    {
        const QString source = dir_->filePath(QStringLiteral("demo.sqlite"));
        ExecSql(source, DemoSql());
        // The schema script shipped with the program is read from the path built into the test.
        QFile file(QStringLiteral(OVAST_SERVER_SCHEMA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList statements;
        // Only whole lines starting with "--" are dropped; a comment after a statement on the same
        // line is kept.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (!line.startsWith(QLatin1String("--")))
                statements.append(line);
        // The laboratory's tables as the copy makes them, then the program's own objects (what
        // they are is test_server_admin's business).
        const QString script = statements.join(u'\n').trimmed();
        const QString tables = ServerSchemaOf(source).trimmed();
        // The script must begin with exactly the table definitions that ServerSchemaOf produces
        // for the demo file. Anything after them is not compared here.
        QCOMPARE(script.left(tables.size()), tables);
        UseServerDatabase(QStringLiteral("script"));
        // The script must also run as a whole on an empty database.
        server_->Exec(QStringLiteral("script"), script);
        Cursors c(path_);
        TADOTable* records = c.Table(QStringLiteral("ADOTable3"), QStringLiteral("дата"));
        records->Open();
        // The tables are created empty, and the key field of "дата" cannot be changed through the
        // program's cursor.
        QVERIFY(records->IsEmpty());
        QVERIFY(!records->FieldByName(QStringLiteral("Код"))->CanModify());
    }

    // A large table is read in parts side by side: its rows come in key order with their
    // values, whether the server keeps them in that order or an update moved some.
    void largeTableReadsInKeyOrder_data()
    {
        // The key column type and an UPDATE run after loading. The update rewrites some rows so
        // that the server no longer has to store them in key order.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("moves");
        QTest::newRow("integer key, stored in order") << "INTEGER" << "";
        // The condition selects keys whose remainder by 9973 is 1 or 7: 1, 7, 9974, 9980 and so on
        // up to 60000.
        QTest::newRow("integer key, rows moved") << "INTEGER"
                                                 << "UPDATE \"дата\" SET \"№\" = \"№\" || 'м' WHERE \"Код\" % 9973 IN (1, 7);";
        // With text keys, LIKE '%17' selects keys ending in 17, for example '000017' and '000117'.
        QTest::newRow("text key, rows moved") << "VARCHAR(10)"
                                              << "UPDATE \"дата\" SET \"№\" = NULL WHERE \"Код\" LIKE '%17';";
    }
    void largeTableReadsInKeyOrder()
    {
        QFETCH(QString, key);
        QFETCH(QString, moves);
        UseServerDatabase(QStringLiteral("large"));
        // Text keys are padded to six digits, so text order matches number order: 9 becomes
        // '000009', which sorts before '000010'.
        const QString keyValue = key == QStringLiteral("INTEGER") ? QStringLiteral("n") : QStringLiteral("lpad(n::text, 6, '0')");
        // 60000 rows. The kind cycles through 13 names by n * 7 % 13, and every fifth row has a
        // NULL quantity; for example, n = 5 gives NULL and n = 6 gives 6.
        server_->Exec(QStringLiteral("large"), QStringLiteral(
            "CREATE TABLE \"дата\" (\"Код\" %1 PRIMARY KEY, \"Средство\" VARCHAR(20), \"№\" VARCHAR(10), \"колличество\" INTEGER);"
            "INSERT INTO \"дата\" SELECT %2, 'Вид ' || (n * 7 % 13), n::text, CASE WHEN n % 5 = 0 THEN NULL ELSE n END"
            " FROM generate_series(1, 60000) AS n;").arg(key, keyValue) + moves);
        Cursors c(path_);
        TADOTable* records = c.Table(QStringLiteral("ADOTable3"), QStringLiteral("дата"));
        records->Open();
        // For each field, the cursor's column must equal the server's values in key order. NULLs
        // are written as empty text on both sides.
        for (const char* field : {"Код", "Средство", "№", "колличество"}) {
            const QStringList stored = server_->Query(
                QStringLiteral("large"),
                QStringLiteral("SELECT coalesce(\"%1\"::text, '') FROM \"дата\" ORDER BY \"Код\"").arg(QString::fromUtf8(field)));
            QCOMPARE(Column(records, QString::fromUtf8(field)), stored);
        }
    }

    // What one program posts or deletes shows in the other's browsing cursor, which keeps
    // its current record.
    void anotherProgramsWritesShowWhileBrowsing()
    {
        // A fresh database with the four kinds, which both programs open through the same
        // settings.
        UseServerDatabase(QStringLiteral("live"));
        server_->Exec(QStringLiteral("live"), PgTestServer::FromSqliteDialect(QString::fromUtf8(KindsSql)));
        Program first(path_);
        Program second(path_);
        first.kinds->Open();
        second.kinds->Open();
        // The second program sits on Боты. That record must stay current through the first
        // program's writes.
        second.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("Боты"));

        // The first program's cursor is on the first row, Перчатки, when it edits.
        first.kinds->Edit();
        first.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки диэлектрические"));
        first.kinds->Post();
        // Last and then Append adds Коврик after Клещи.
        first.kinds->Last();
        first.kinds->Append();
        first.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Коврик"));
        first.kinds->Post();
        first.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("Галоши"));
        // Removing Галоши leaves the list given below.
        first.kinds->Delete();

        const QStringList expected{"Перчатки диэлектрические", "Боты", "Клещи", "Коврик"};
        // Retried until the notifications arrive, because the second cursor learns of the writes
        // asynchronously.
        QTRY_COMPARE(Column(second.kinds, QStringLiteral("Средство")), expected);
        QCOMPARE(second.Name(), QStringLiteral("Боты"));
        // The writer's own cursor is not read again for its own writes.
        QCOMPARE(Column(first.kinds, QStringLiteral("Средство")), expected);
    }

    // In a detail sorted on its kind, a row another program changed keeps its place among
    // the kind's rows, and a new one comes last among them.
    void detailRowsKeepTheirPlace()
    {
        // Kinds Г, П, Г, Г with numbers 1 to 4. Sorted on the kind, the detail shows the Г rows 1,
        // 3, 4 and then П with 2.
        UseServerDatabase(QStringLiteral("live"));
        server_->Exec(QStringLiteral("live"), PgTestServer::FromSqliteDialect(QStringLiteral(
            "CREATE TABLE \"дата\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Средство\" VARCHAR(10), \"№\" VARCHAR(10));"
            "INSERT INTO \"дата\" (\"Средство\", \"№\") VALUES ('Г', '1'), ('П', '2'), ('Г', '3'), ('Г', '4');")));
        Cursors first(path_);
        Cursors second(path_);
        // The last argument gives the field the detail is sorted on. The other extra arguments are
        // left empty.
        TADOTable* written = first.Table(QStringLiteral("ADOTable3"), QStringLiteral("дата"), nullptr, QString(),
                                         QStringLiteral("Средство"));
        TADOTable* shown = second.Table(QStringLiteral("ADOTable3"), QStringLiteral("дата"), nullptr, QString(),
                                        QStringLiteral("Средство"));
        written->Open();
        shown->Open();
        // The shown cursor is placed on its first record, so the test can check afterwards that a
        // reread does not move it.
        shown->SetRecNo(1);
        // The first record in the kind order is Г number 1. Its changed number "1а" must keep its
        // place, and the new Г row 5 must come after 4 but before П.
        written->First();
        written->Edit();
        written->FieldByName(QStringLiteral("№"))->SetText(QStringLiteral("1а"));
        written->Post();
        written->Append();
        written->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Г"));
        written->FieldByName(QStringLiteral("№"))->SetText(QStringLiteral("5"));
        written->Post();
        QTRY_COMPARE(Column(shown, QStringLiteral("№")), (QStringList{"1а", "3", "4", "5", "2"}));
        QCOMPARE(shown->RecNo(), 1);
    }

    // A table without a key: rows are found by their place on the server, and another
    // program's write makes the whole table read again.
    void tableWithoutKeyIsWrittenAndFollowed()
    {
        UseServerDatabase(QStringLiteral("live"));
        // A table with no key column at all. The program has to find each row by where the server
        // keeps it.
        server_->Exec(QStringLiteral("live"), QStringLiteral(
            "CREATE TABLE \"шифры\" (\"Шифр\" VARCHAR(10)); INSERT INTO \"шифры\" VALUES ('А'), ('Б'), ('В');"));
        Cursors first(path_);
        Cursors second(path_);
        TADOTable* written = first.Table(QStringLiteral("ADOTable1"), QStringLiteral("шифры"));
        TADOTable* shown = second.Table(QStringLiteral("ADOTable1"), QStringLiteral("шифры"));
        written->Open();
        shown->Open();
        // The cursor opens on the first row, А.
        written->Edit();
        written->FieldByName(QStringLiteral("Шифр"))->SetText(QStringLiteral("А1"));
        written->Post();
        written->Edit();
        written->FieldByName(QStringLiteral("Шифр"))->SetText(QStringLiteral("А2"));
        written->Post();  // the row moved on the server with the first update
        // After the two edits, Next moves to Б, and Б is deleted.
        written->Next();
        written->Delete();
        // The server now holds А2 and В, read sorted so that the server's row order does not
        // matter.
        QCOMPARE(server_->Query(QStringLiteral("live"), QStringLiteral("SELECT string_agg(\"Шифр\", ',' ORDER BY \"Шифр\") FROM \"шифры\"")),
                 QStringList{"А2,В"});
        // The other program rereads the whole table. Its row order may change, so the count is
        // waited for and then the sorted values are compared.
        QTRY_COMPARE(Column(shown, QStringLiteral("Шифр")).size(), 2);
        QStringList texts = Column(shown, QStringLiteral("Шифр"));
        texts.sort();
        QCOMPARE(texts, (QStringList{"А2", "В"}));
    }

    // Runs the test below once ending the held edit with Post and once with Cancel.
    void editingHoldsOthersChangesUntilPostOrCancel_data()
    {
        QTest::addColumn<bool>("post");
        QTest::newRow("post") << true;
        QTest::newRow("cancel") << false;
    }
    // While the second program edits its last row, the first program's change to the first row
    // must wait. After Post or Cancel the change shows, and the second cursor stays on the row it
    // edited.
    void editingHoldsOthersChangesUntilPostOrCancel()
    {
        QFETCH(bool, post);
        UseServerDatabase(QStringLiteral("live"));
        server_->Exec(QStringLiteral("live"), PgTestServer::FromSqliteDialect(QString::fromUtf8(KindsSql)));
        Program first(path_);
        Program second(path_);
        first.kinds->Open();
        second.kinds->Open();
        second.kinds->Last();
        second.kinds->Edit();
        second.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Клещи изолирующие"));

        first.kinds->Edit();
        first.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки новые"));
        first.kinds->Post();
        // Time for a notification to arrive if it were going to be applied at once. Afterwards the
        // second program must still be in edit state with its typed text, and must still show the
        // old first row.
        QTest::qWait(300);
        QCOMPARE(second.kinds->State(), dsEdit);
        QCOMPARE(second.Name(), QStringLiteral("Клещи изолирующие"));
        QCOMPARE(Column(second.kinds, QStringLiteral("Средство")).value(0), QStringLiteral("Перчатки"));

        if (post)
            second.kinds->Post();
        else
            second.kinds->Cancel();
        // Only after the edit ends is the held change read.
        QTRY_COMPARE(Column(second.kinds, QStringLiteral("Средство")).value(0), QStringLiteral("Перчатки новые"));
        QCOMPARE(second.kinds->RecNo(), 3);
        // After Post the edited row keeps the typed name. After Cancel it returns to Клещи.
        QCOMPARE(second.Name(), post ? QStringLiteral("Клещи изолирующие") : QStringLiteral("Клещи"));
    }

    // A connection lost while the program works: met by a post, the post fails once with the
    // typed values kept and the next post connects again; noticed while idle, nothing is
    // reported and the next post simply connects again.
    void lostConnectionIsReportedOnceAndReconnects_data()
    {
        // Whether the loss is met by the post itself or is noticed earlier, during a 300 ms wait.
        QTest::addColumn<bool>("noticedWhileIdle");
        QTest::newRow("met by the post") << false;
        QTest::newRow("noticed while idle") << true;
    }
    void lostConnectionIsReportedOnceAndReconnects()
    {
        QFETCH(bool, noticedWhileIdle);
        UseServerDatabase(QStringLiteral("lost"));
        server_->Exec(QStringLiteral("lost"), PgTestServer::FromSqliteDialect(QString::fromUtf8(KindsSql)));
        // Records what the program reports to the user, so the test can require that nothing was
        // reported in either case.
        ReportRecorder reports;
        Program p(path_);
        p.kinds->Open();
        p.kinds->Edit();
        p.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Перчатки ПД"));
        // Ends the program's server connections while the cursor holds an unposted edit.
        server_->DropProgramConnections();
        if (noticedWhileIdle)
            QTest::qWait(300);
        // Without the wait, this post runs into the dead connection. After the wait, the loss has
        // already been handled and the post goes through.
        const QString error = ErrorOf([&] { p.kinds->Post(); });
        if (noticedWhileIdle) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
        } else {
            // The one failure says the connection was lost and names the server by its socket
            // folder.
            QVERIFY2(error.contains(QStringLiteral("потеряна")) && error.contains(server_->SocketDir()),
                     qPrintable(error));
            // The failed post keeps the cursor in edit state with the typed value, so the user can
            // simply post again.
            QCOMPARE(p.kinds->State(), dsEdit);
            QCOMPARE(p.Name(), QStringLiteral("Перчатки ПД"));
            QTest::qWait(300);
            p.kinds->Post();
        }
        QVERIFY(reports.texts.isEmpty());
        // In both cases the typed value reaches the server's row 1.
        QCOMPARE(server_->Query(QStringLiteral("lost"),
                                QStringLiteral("SELECT \"Средство\" FROM \"защитное средство\" WHERE \"Код\" = 1")),
                 QStringList{"Перчатки ПД"});
    }

    // A program that only browses connects again by itself after the server restarts, and
    // shows what others wrote while it was away (their notifications missed) or after it
    // came back, keeping its current record. Failed attempts during the outage stay silent.
    void browsingProgramReconnectsAfterRestart_data()
    {
        // Whether another client writes while the program is cut off from the server, or only
        // after it has reconnected.
        QTest::addColumn<bool>("writtenWhileAway");
        QTest::newRow("written while away") << true;
        QTest::newRow("written after reconnecting") << false;
    }
    void browsingProgramReconnectsAfterRestart()
    {
        QFETCH(bool, writtenWhileAway);
        UseServerDatabase(QStringLiteral("restart"));
        server_->Exec(QStringLiteral("restart"), PgTestServer::FromSqliteDialect(QString::fromUtf8(KindsSql)));
        ReportRecorder reports;
        // An empty pattern matches every message, so any warning logged during this test,
        // including one from a failed reconnect, fails it.
        QTest::failOnWarning(QRegularExpression());
        Program p(path_);
        p.kinds->Open();
        QVERIFY(p.kinds->Locate(QStringLiteral("Средство"), QStringLiteral("Боты")));

        // Stopping the server drops the program's connection while its cursor is on Боты.
        server_->Stop();
        // Long enough for the loss to be noticed and for several attempts to fail.
        QTest::qWait(TADOConnection::ReconnectIntervalMs * 2 + 500);
        server_->Start();
        // Counts the program's sessions on the whole server. It asks the "postgres" database
        // because pg_stat_activity covers all databases.
        auto programConnections = [&] {
            return server_->Query(QStringLiteral("postgres"),
                                  QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'ovast'"));
        };
        if (writtenWhileAway) {
            // A plain client: no notification is sent at all, as none reaches a program away.
            server_->Exec(QStringLiteral("restart"),
                          QStringLiteral("INSERT INTO \"защитное средство\" (\"Средство\") VALUES ('Коврик')"));
        } else {
            // Waits until the browsing program has its one connection back before the other
            // program writes. Its insert then reaches the browsing program as a notification.
            QTRY_COMPARE_WITH_TIMEOUT(programConnections(), QStringList{"1"}, TADOConnection::ReconnectIntervalMs * 3);
            Program other(path_);
            other.kinds->Open();
            other.kinds->Append();
            other.kinds->FieldByName(QStringLiteral("Средство"))->SetText(QStringLiteral("Коврик"));
            other.kinds->Post();
        }
        // Either way, the browsing cursor must end up with Коврик after the four kinds.
        QTRY_COMPARE_WITH_TIMEOUT(Column(p.kinds, QStringLiteral("Средство")),
                                  (QStringList{"Перчатки", "Галоши", "Боты", "Клещи", "Коврик"}),
                                  TADOConnection::ReconnectIntervalMs * 3);
        QCOMPARE(p.Name(), QStringLiteral("Боты"));
        QCOMPARE(p.kinds->State(), dsBrowse);
        // One connection made again, not more; the other program's goes away as it ends.
        QTRY_COMPARE(programConnections(), QStringList{"1"});
        QVERIFY2(reports.texts.isEmpty(), qPrintable(reports.texts.join(u'\n')));
    }

    // At start the connection and each table report that the server is unreachable, naming it.
    void unreachableServerIsNamed()
    {
        // An empty temporary folder is used as the host. No server socket exists there, so the
        // connection cannot succeed.
        QTemporaryDir nowhere;
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // Host, port, database and user, with no password.
        settings.write(QStringLiteral("[database]\nhost=%1\nport=5999\ndatabase=lab\nuser=postgres\n")
                           .arg(nowhere.path()).toUtf8());
        settings.close();
        Cursors c(path_);
        TADOTable* kinds = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
        // Both opening the connection and opening a table must fail. Each must give the same
        // leading message, naming host:port and the database.
        const QString atConnect = ErrorOf([&] { c.connection->Open(); });
        const QString atTable = ErrorOf([&] { kinds->Open(); });
        for (const QString& error : {atConnect, atTable}) {
            QVERIFY2(error.startsWith(QStringLiteral("Нет связи с сервером базы данных «%1:5999» (база «lab»)")
                                          .arg(nowhere.path())),
                     qPrintable(error));
        }
        // After the failures, nothing is left connected or open.
        QVERIFY(!c.connection->Connected());
        QVERIFY(!kinds->Active());
    }

    // A server that wants a password libpq does not find, or refuses the one it finds: the
    // user is asked for a user name and password, told which the server refused; what is
    // typed is used exactly (quotes, backslashes, commas, letters of any alphabet) and asked
    // once for all connections to the server; declined, the open fails saying why. The
    // password is in no message.
    void signIn_data()
    {
        // Each row gives the password libpq finds by itself, the answers typed in turn, the reason
        // expected for each prompt and the expected error (empty when the open must succeed).
        QTest::addColumn<QString>("found");  // the password libpq finds by itself
        QTest::addColumn<QStringList>("typed");  // the passwords typed in turn; "-" declines
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QString>("error");
        // Contains single quotes, double quotes, a backslash and commas. It must survive being
        // quoted for SQL, being passed to libpq and being compared.
        const QString right = QStringLiteral("пароль с 'кавычкой', \"двойной\" и \\ чертой");
        QTest::newRow("none found, given") << QString() << QStringList{right} << QStringList{"требует пароль"} << "";
        QTest::newRow("refused, given") << QStringLiteral("старый") << QStringList{right}
                                        << QStringList{"не принял пароль"} << "";
        QTest::newRow("typed wrong, then right") << QString() << QStringList{QStringLiteral("не тот"), right}
                                                 << QStringList{"требует пароль", "не принял пароль"} << "";
        QTest::newRow("declined") << QString() << QStringList{"-"} << QStringList{"требует пароль"}
                                  << "требует пароль";
    }
    void signIn()
    {
        QFETCH(QString, found);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, reasons);
        QFETCH(QString, error);
        const QString right = QStringLiteral("пароль с 'кавычкой', \"двойной\" и \\ чертой");
        // The function runs once per data row in the same process. The counter gives each row its
        // own database: signin1, signin2 and so on.
        static int cases = 0;
        const QString database = QStringLiteral("signin%1").arg(++cases);
        server_->CreateDatabase(database);
        server_->Exec(database, PgTestServer::FromSqliteDialect(QString::fromUtf8(KindsSql)));
        // Single quotes are doubled for the SQL literal, so 'кавычкой' becomes ''кавычкой'' inside
        // the password string.
        server_->Exec(QStringLiteral("postgres"),
                      QStringLiteral("DROP ROLE IF EXISTS tester; CREATE ROLE tester LOGIN SUPERUSER PASSWORD '%1'")
                          .arg(QString(right).replace(u'\'', QStringLiteral("''"))));
        server_->RequirePasswords();
        // Restores trust authentication even when a failed check leaves the function early, so
        // later tests can connect without passwords.
        const auto trustAgain = qScopeGuard([this] { server_->RequirePasswords(false); });
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[database]\nhost=%1\nport=%2\ndatabase=%3\nuser=tester\n")
                           .arg(server_->SocketDir()).arg(PgTestServer::Port).arg(database).toUtf8());
        settings.close();
        // main has unset PGPASSWORD and pointed PGPASSFILE at a missing file. This is therefore
        // the only password libpq can find. It is removed again by the guard below.
        if (!found.isEmpty())
            qputenv("PGPASSWORD", found.toUtf8());
        const auto noPassword = qScopeGuard([] { qunsetenv("PGPASSWORD"); });
        AnsweringPrompts prompts;
        QStringList answers = typed;
        // Each prompt takes the next typed answer, and "-" declines. The user name is passed back
        // as asked, so only the password varies.
        prompts.signIn = [&](const db::SignInRequest& request) -> std::optional<db::SignIn> {
            const QString password = answers.takeFirst();
            if (password == QLatin1String("-"))
                return std::nullopt;
            return db::SignIn{request.user, password};
        };
        SetPrompts(&prompts);
        const auto restore = qScopeGuard([] { SetPrompts(nullptr); });
        Program first(path_);
        const QString got = ErrorOf([&] { first.kinds->Open(); });
        QStringList asked;
        for (const db::SignInRequest& request : std::as_const(prompts.signIns)) {
            asked << request.reason;
            QCOMPARE(request.user, QStringLiteral("tester"));
            QVERIFY2(request.server.contains(database), qPrintable(request.server));
        }
        // One prompt is expected per typed answer. For example, "typed wrong, then right" gives
        // two prompts: first that the server requires a password, then that it did not accept the
        // one typed.
        QVERIFY2(asked.size() == reasons.size(), qPrintable(got));
        for (int i = 0; i < reasons.size(); ++i)
            QVERIFY2(asked[i].contains(reasons[i]), qPrintable(asked[i]));
        if (error.isEmpty()) {
            QVERIFY2(got.isEmpty(), qPrintable(got));
            QCOMPARE(Column(first.kinds, QStringLiteral("Средство")).size(), 4);
            // A second connection to the server, as the journal makes, is not asked again.
            Program second(path_);
            second.kinds->Open();
            QCOMPARE(prompts.signIns.size(), reasons.size());
        } else {
            QVERIFY2(got.contains(error), qPrintable(got));
        }
        // Neither the prompts nor the final error may contain any of the passwords used: the right
        // one, the wrong typed one or the one libpq found.
        for (const QString& text : asked + QStringList{got})
            QVERIFY2(!text.contains(right) && !text.contains(QStringLiteral("не тот")) && !text.contains(QStringLiteral("старый")),
                     qPrintable(text));
    }

    // The role's rights, read when it connects: one that may not change every table the
    // program writes (in each way it writes it; the history and the report archive are only
    // added to) gets the read-only mode of a read-only file, said once, naming the role and
    // the tables; a role with the rights a tester needs is not held back.
    void rolesRights_data()
    {
        QTest::addColumn<QString>("grants");
        QTest::addColumn<QString>("denied");  // empty when the role may write
        // The rights a tester needs: full rights on the two tables the program changes, and only
        // SELECT and INSERT on the history and the report archive.
        const QString tester = QStringLiteral(
            "GRANT SELECT, INSERT, UPDATE, DELETE ON \"защитное средство\", \"Журнал\" TO r; "
            "GRANT SELECT, INSERT ON \"История изменений\", \"Протоколы журнала\" TO r;");
        // A role that may only read. All four tables are then named as ones it may not change.
        QTest::newRow("viewer: SELECT only") << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO r;")
                                             << QStringLiteral("«Журнал», «История изменений», «Протоколы журнала», "
                                                               "«защитное средство»");
        QTest::newRow("tester") << tester << QString();
        QTest::newRow("tester without DELETE on one table")
            << tester + QStringLiteral("REVOKE DELETE ON \"Журнал\" FROM r;") << QStringLiteral("«Журнал»");
        QTest::newRow("tester who may not add to the history")
            << tester + QStringLiteral("REVOKE INSERT ON \"История изменений\" FROM r;")
            << QStringLiteral("«История изменений»");
    }
    // Connects as a role with a given set of grants. The program must become read-only exactly
    // when a right is missing, and then report it once, naming the role, the server and the
    // tables.
    void rolesRights()
    {
        QFETCH(QString, grants);
        QFETCH(QString, denied);
        UseServerDatabase(QStringLiteral("rights"));
        // Creates the kinds table, three tables with only a key, and role r without a password,
        // then applies the row's grants, all in one script.
        server_->Exec(QStringLiteral("rights"),
                      PgTestServer::FromSqliteDialect(QString::fromUtf8(KindsSql))
                          + QStringLiteral("CREATE TABLE \"Журнал\" (\"Код\" bigint PRIMARY KEY);"
                                           "CREATE TABLE \"История изменений\" (\"Код\" bigint PRIMARY KEY);"
                                           "CREATE TABLE \"Протоколы журнала\" (\"Код\" bigint PRIMARY KEY);"
                                           "DROP ROLE IF EXISTS r; CREATE ROLE r LOGIN;")
                          + grants);
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[database]\nhost=%1\nport=%2\ndatabase=rights\nuser=r\n")
                           .arg(server_->SocketDir()).arg(PgTestServer::Port).toUtf8());
        settings.close();
        AnsweringPrompts prompts;
        SetPrompts(&prompts);
        const auto restore = qScopeGuard([] { SetPrompts(nullptr); });
        Program p(path_);
        p.kinds->Open();
        // The read-only mode is a property of the connection, and the table follows it through
        // CanModify.
        QCOMPARE(p.c.connection->ReadOnly(), !denied.isEmpty());
        QCOMPARE(p.kinds->CanModify(), denied.isEmpty());
        if (denied.isEmpty()) {
            QCOMPARE(prompts.reported, QStringList());
            return;
        }
        // Exactly one message, even though the role lacks rights on several tables.
        QCOMPARE(prompts.reported.size(), 1);
        const QString& said = prompts.reported[0];
        QVERIFY2(said.startsWith(QStringLiteral("Пользователю «r» сервер базы данных «%1:%2» (база «rights») разрешает "
                                                "только читать данные (нет права изменять")
                                     .arg(server_->SocketDir())
                                     .arg(PgTestServer::Port))
                     && said.contains(denied + QStringLiteral("): данные можно смотреть, но нельзя изменять")),
                 qPrintable(said));
    }

    // A server error that still reaches the user is said in Russian, with the server's own
    // words after it.
    void serverErrorsInRussian_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("said");
        // Each row pairs a failing statement with the Russian phrase that must come before "Ответ
        // сервера:" and the server's own text.
        QTest::newRow("no right") << "DELETE FROM \"защитное средство\""
                                  << "у пользователя нет права на это действие. Ответ сервера: permission denied for table "
                                     "защитное средство";
        QTest::newRow("no table") << "SELECT * FROM \"Нет такой\""
                                  << "в базе данных нет нужной таблицы. Ответ сервера: relation \"Нет такой\" does not exist";
        QTest::newRow("not a number") << "SELECT 'пять'::bigint"
                                      << "значение не подходит для поля. Ответ сервера: invalid input syntax for type "
                                         "bigint: \"пять\"";
        QTest::newRow("anything else") << "DO $$ BEGIN RAISE EXCEPTION 'своя причина'; END $$"
                                       << "сервер сообщил об ошибке. Ответ сервера: своя причина";
    }
    void serverErrorsInRussian()
    {
        QFETCH(QString, sql);
        QFETCH(QString, said);
        UseServerDatabase(QStringLiteral("errors"));
        // Role r2 may only read the kinds table. The DELETE row therefore fails for lack of
        // rights, not because the table is missing.
        server_->Exec(QStringLiteral("errors"), PgTestServer::FromSqliteDialect(QString::fromUtf8(KindsSql))
                                                    + QStringLiteral("DROP ROLE IF EXISTS r2; CREATE ROLE r2 LOGIN;"
                                                                     "GRANT SELECT ON \"защитное средство\" TO r2;"));
        // A bare engine, used without cursors, connects as r2. The socket folder is single-quoted
        // in the connection string so that libpq reads it as one value.
        PgEngine engine(QStringLiteral("host='%1' port=%2 dbname=errors user=r2")
                            .arg(server_->SocketDir()).arg(PgTestServer::Port).toUtf8(),
                        false);
        const QString got = ErrorOf([&] { engine.Query(sql); });
        // The whole message must match: server and database, then the Russian phrase and the
        // server's words.
        QCOMPARE(got, QStringLiteral("Сервер базы данных «%1:%2» (база «errors») не выполнил действие: %3")
                          .arg(server_->SocketDir())
                          .arg(PgTestServer::Port)
                          .arg(said));
    }

    void settingsFile_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("error");
        // A database name with a quote and spaces, written in double quotes in the settings, must
        // still be found.
        QTest::newRow("name with quote and space") << "лаб 'А' 2" << "" << "";
        // The password line is the sixth line: [database], host, port, database, user, password.
        // The file must be refused at that line.
        QTest::newRow("password refused") << "lab" << "password=secret\n" << "строка 6: пароль в этом файле не хранится";
    }
    void settingsFile()
    {
        QFETCH(QString, database);
        QFETCH(QString, extra);
        QFETCH(QString, error);
        server_->CreateDatabase(database);
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[database]\nhost=%1\nport=%2\ndatabase=\"%3\"\nuser=postgres\n%4")
                           .arg(server_->SocketDir()).arg(PgTestServer::Port).arg(database, extra).toUtf8());
        settings.close();
        Cursors c(path_);
        const QString got = ErrorOf([&] { c.connection->Open(); });
        if (error.isEmpty()) {
            QVERIFY2(got.isEmpty(), qPrintable(got));
            QVERIFY(c.connection->Connected());
        } else {
            QVERIFY2(got.contains(error), qPrintable(got));
        }
    }
};

// One server is started for the whole run. qExec calls init and cleanup around every test function
// and data row.
int main(int argc, char** argv)
{
    // A full QApplication rather than a core one.
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    // No password reaches libpq but what the tests give.
    qputenv("PGPASSFILE", "/nonexistent/.pgpass");
    // Set only by signIn for the rows that need it. It is removed again there.
    qunsetenv("PGPASSWORD");
    PgTestServer server;
    TestDbServer test(&server);
    return QTest::qExec(&test, argc, argv);
}

#include "test_db_server.moc"
