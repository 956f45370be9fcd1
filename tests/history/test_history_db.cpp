// The history of changes on the demo database, on the SQLite file and, with "-server", on a
// throw-away PostgreSQL server the program reaches as a role of its own: every write of the
// data layer leaves its rows in the same transaction, a refused or failing write leaves none,
// the program cannot rewrite the history, and the check names what was changed behind its
// back, history rows and archived reports alike.

#include "../db/DbTestSupport.h"
#include "../db/PgTestServer.h"

#include "db/PgEngine.h"
#include "db/ServerCopy.h"
#include "db/SqliteEngine.h"
#include "history/EngineChangeLog.h"
#include "history/History.h"
#include "history/HistoryCheck.h"
#include "journal/JournalDatabase.h"
#include "journal/ReportArchive.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kDatabase = QStringLiteral("history");
// The role the program logs in as; the tests' own "postgres" stands for the administrator.
const QString kProgramRole = QStringLiteral("ovast_program");
const QString kConclusions = QStringLiteral("заключение");

// A history row as the tests compare it.
const QString kRowText = QStringLiteral(
    "SELECT \"Таблица\" || '|' || \"Запись\" || '|' || \"Действие\" || '|' || \"Поле\" || '|' || "
    "coalesce(\"Было\", '-') || '|' || coalesce(\"Стало\", '-') FROM \"История изменений\" ORDER BY \"Код\"");

}  // namespace

class HistoryDbTest : public QObject {
    Q_OBJECT

public:
    explicit HistoryDbTest(PgTestServer* server) : server_(server) {}

private:
    PgTestServer* server_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    QByteArray ProgramConnInfo() const
    {
        return QStringLiteral("host='%1' port=%2 dbname='%3' user=%4")
            .arg(server_->SocketDir())
            .arg(PgTestServer::Port)
            .arg(kDatabase, kProgramRole)
            .toUtf8();
    }
    std::unique_ptr<db::Engine> OpenEngine() const
    {
        if (server_)
            return std::make_unique<db::PgEngine>(ProgramConnInfo(), false);
        return std::make_unique<db::SqliteEngine>(path_, false);
    }
    // As the administrator.
    QStringList Column(const QString& sql) const
    {
        return server_ ? server_->Query(kDatabase, sql) : FileColumn(path_, sql);
    }
    void Exec(const QString& sql) const
    {
        if (server_)
            server_->Exec(kDatabase, sql);
        else
            ExecSql(path_, sql);
    }
    // Changes the history as another program would, past its triggers.
    void Tamper(const QString& sql) const
    {
        if (server_)
            server_->Exec(kDatabase, QStringLiteral("SET session_replication_role = replica; ") + sql);
        else
            ExecSql(path_, QStringLiteral("DROP TRIGGER \"история: UPDATE\"; DROP TRIGGER \"история: DELETE\"; ") + sql);
    }
    history::CheckResult Check() const
    {
        journal::Database db(path_, true);
        return history::CheckHistory(db.HistorySql(), db.ReportHashes());
    }
    // Inserts a conclusion, edits it and deletes it through the data layer.
    void InsertEditDelete(db::Engine& engine)
    {
        const db::TableData table = engine.ReadTable(kConclusions);
        const db::StoredRow inserted = engine.Insert(kConclusions, table.columns, {QVariant(), QStringLiteral("Годно")});
        const db::StoredRow edited =
            engine.Update(kConclusions, table.columns, inserted, {inserted.values[0], QStringLiteral("Не годно")});
        engine.Delete(kConclusions, table.columns, edited);
    }

private slots:
    void initTestCase() { history::KeepHistoryOfChanges(); }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        if (!server_) {
            ExecSql(path_, DemoSql());
            return;
        }
        const QString source = dir_->filePath(QStringLiteral("demo.sqlite"));
        ExecSql(source, DemoSql());
        server_->Exec(QStringLiteral("postgres"),
                      QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') THEN "
                                     "CREATE ROLE %1 LOGIN; END IF; END $$")
                          .arg(kProgramRole));
        server_->Exec(QStringLiteral("postgres"),
                      QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(kDatabase));
        server_->Exec(QStringLiteral("postgres"),
                      QStringLiteral("CREATE DATABASE \"%1\" OWNER %2").arg(kDatabase, kProgramRole));
        db::CopySqliteToServer(source, ProgramConnInfo());
        QFile::remove(source);
        QFile settings(dir_->filePath(QStringLiteral("ovast.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[database]\nhost=%1\nport=%2\ndatabase=%3\nuser=%4\n")
                           .arg(server_->SocketDir())
                           .arg(PgTestServer::Port)
                           .arg(kDatabase, kProgramRole)
                           .toUtf8());
    }
    void cleanup() { dir_.reset(); }

    // The table the first write makes is the declared one: on a file as the copy to a server
    // reads it back, on a server as its catalog describes it.
    void theTableIsMadeAsDeclared()
    {
        InsertEditDelete(*OpenEngine());
        const db::TableDeclaration& table = history::HistoryTable();
        if (!server_) {
            QCOMPARE(TableBlock(db::ServerSchemaOf(path_), history::kTable), DeclaredServerBlock(table));
            return;
        }
        QStringList declared;
        for (const db::ColumnDeclaration& c : table.columns)
            declared << c.name + (c.notNull ? QStringLiteral(" NO") : QStringLiteral(" YES"));
        QCOMPARE(Column(QStringLiteral("SELECT column_name || ' ' || is_nullable FROM information_schema.columns "
                                       "WHERE table_name = '%1' ORDER BY ordinal_position")
                            .arg(history::kTable)),
                 declared);
        QStringList indexes;
        for (const db::IndexDeclaration& index : table.indexes)
            indexes << index.name;
        indexes.sort();
        QCOMPARE(Column(QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = '%1' AND indexname <> "
                                       "'%1_pkey' ORDER BY indexname COLLATE \"C\"")
                            .arg(history::kTable)),
                 indexes);
    }

    // Each write leaves one row per field: all of an inserted and a deleted record, the
    // changed ones of an edit; by the user the program runs as, and its role on a server.
    void everyWriteIsKept()
    {
        InsertEditDelete(*OpenEngine());
        const QString code = Column(QStringLiteral("SELECT max(\"Код\") + 1 FROM \"заключение\"")).value(0);
        const QStringList expected = {
            "заключение|%1|добавление|Код|-|%1",
            "заключение|%1|добавление|Заключение|-|Годно",
            "заключение|%1|изменение|Заключение|Годно|Не годно",
            "заключение|%1|удаление|Код|%1|-",
            "заключение|%1|удаление|Заключение|Не годно|-",
        };
        QStringList rows;
        for (const QString& row : expected)
            rows << row.arg(code);
        QCOMPARE(Column(kRowText), rows);
        QCOMPARE(Column(QStringLiteral("SELECT DISTINCT \"Пользователь\" || '/' || coalesce(\"Роль\", '-') FROM "
                                       "\"История изменений\"")),
                 QStringList{history::OperatingSystemUser() + u'/' + (server_ ? kProgramRole : QStringLiteral("-"))});
        const QString time = Column(QStringLiteral("SELECT min(\"Время\") FROM \"История изменений\"")).value(0);
        QVERIFY2(time.endsWith(u'Z') && QDateTime::fromString(time, Qt::ISODateWithMs).isValid(), qPrintable(time));
        const history::CheckResult result = Check();
        QVERIFY2(result.Intact(), qPrintable(history::Describe(result)));
        QCOMPARE(result.rowsChecked, 5);
    }

    // Values the server's array text would read otherwise arrive as stored, and chain.
    void awkwardValuesKeptExactly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("quotes and backslashes") << "a\"b\\c'd";
        QTest::newRow("braces and commas") << "{1,2}, \"x\"";
        QTest::newRow("the word NULL") << "NULL";
        QTest::newRow("empty") << "";
        QTest::newRow("spaces around") << "  Годно  ";
    }
    void awkwardValuesKeptExactly()
    {
        QFETCH(QString, value);
        std::unique_ptr<db::Engine> engine = OpenEngine();
        const db::TableData table = engine->ReadTable(kConclusions);
        engine->Insert(kConclusions, table.columns, {QVariant(), value});
        QCOMPARE(Column(QStringLiteral("SELECT \"Стало\" FROM \"История изменений\" WHERE \"Поле\" = 'Заключение'")),
                 QStringList{value});
        const history::CheckResult result = Check();
        QVERIFY2(result.Intact() && result.rowsChecked == 2, qPrintable(history::Describe(result)));
    }

    // A write refused because another user changed the row, and a write whose history cannot
    // be written: neither the row nor the history changes.
    void bothOrNeither()
    {
        std::unique_ptr<db::Engine> engine = OpenEngine();
        InsertEditDelete(*engine);
        const db::TableData table = engine->ReadTable(kConclusions);
        const db::StoredRow first = table.rows.front();
        Exec(QStringLiteral("UPDATE \"заключение\" SET \"Заключение\" = 'чужое' WHERE \"Код\" = %1")
                 .arg(first.values[0].toLongLong()));
        QVERIFY(!ErrorOf([&] { engine->Update(kConclusions, table.columns, first, {first.values[0], QStringLiteral("моё")}); })
                     .isEmpty());
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"История изменений\"")), QStringList{"5"});

        // The history refuses its row: the change goes with it.
        const db::StoredRow current = engine->ReadTable(kConclusions).rows.front();
        Exec(server_ ? QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
                                      "EXCEPTION 'отказ'; END $$; CREATE TRIGGER refuse BEFORE INSERT ON \"История "
                                      "изменений\" FOR EACH ROW EXECUTE FUNCTION refuse()")
                     : QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"История изменений\" BEGIN SELECT "
                                      "RAISE(ABORT, 'отказ'); END"));
        QVERIFY(ErrorOf([&] { engine->Update(kConclusions, table.columns, current, {current.values[0], QStringLiteral("моё")}); })
                    .contains(QStringLiteral("отказ")));
        QCOMPARE(Column(QStringLiteral("SELECT \"Заключение\" FROM \"заключение\" WHERE \"Код\" = %1")
                            .arg(first.values[0].toLongLong())),
                 QStringList{"чужое"});
        QVERIFY(ErrorOf([&] { engine->Delete(kConclusions, table.columns, current); }).contains(QStringLiteral("отказ")));
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"заключение\" WHERE \"Код\" = %1")
                            .arg(first.values[0].toLongLong())),
                 QStringList{"1"});
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"История изменений\"")), QStringList{"5"});
    }

    // The program's own connection may add to the history and read it, nothing else.
    // On a server, also once the administrator has taken the table over as the README says:
    // the program's role then lacks the rights, and goes on writing its rows.
    void theProgramCannotRewriteIt_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("takenOver");
        QTest::addColumn<QString>("refusal");
        const QString guard = QStringLiteral("История изменений не изменяется и не удаляется");
        const QString rights = QStringLiteral("permission denied");
        QTest::newRow("update") << "UPDATE \"История изменений\" SET \"Стало\" = 'x'" << false << guard;
        QTest::newRow("delete") << "DELETE FROM \"История изменений\"" << false << guard;
        if (!server_)
            return;
        QTest::newRow("truncate") << "TRUNCATE \"История изменений\"" << false << guard;
        QTest::newRow("taken over, update") << "UPDATE \"История изменений\" SET \"Стало\" = 'x'" << true << rights;
        QTest::newRow("taken over, delete") << "DELETE FROM \"История изменений\"" << true << rights;
        QTest::newRow("taken over, trigger dropped")
            << "DROP TRIGGER \"история неизменна\" ON \"История изменений\"" << true << "must be owner";
    }
    void theProgramCannotRewriteIt()
    {
        QFETCH(QString, statement);
        QFETCH(bool, takenOver);
        QFETCH(QString, refusal);
        std::unique_ptr<db::Engine> engine = OpenEngine();
        InsertEditDelete(*engine);
        if (takenOver) {
            Exec(QStringLiteral("ALTER TABLE \"История изменений\" OWNER TO postgres; ALTER FUNCTION \"история только "
                                "добавляется\"() OWNER TO postgres; REVOKE ALL ON \"История изменений\" FROM %1; GRANT "
                                "SELECT, INSERT ON \"История изменений\" TO %1")
                     .arg(kProgramRole));
            engine = OpenEngine();
            const db::TableData table = engine->ReadTable(kConclusions);
            engine->Delete(kConclusions, table.columns, table.rows.back());
        }
        const QString error = ErrorOf([&] { engine->Query(statement); });
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QCOMPARE(Column(QStringLiteral("SELECT count(*) FROM \"История изменений\"")), QStringList{takenOver ? "7" : "5"});
        const history::CheckResult result = Check();
        QVERIFY2(result.Intact(), qPrintable(history::Describe(result)));
    }

    // A row changed, removed or added behind the program's back breaks the chain at the first
    // row whose hash no longer follows; the check names it.
    void tamperingIsFound_data()
    {
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<qint64>("brokenAt");
        QTest::newRow("an old value changed")
            << "UPDATE \"История изменений\" SET \"Было\" = 'Годно к эксплуатации' WHERE \"Код\" = 3" << qint64(3);
        QTest::newRow("a row removed") << "DELETE FROM \"История изменений\" WHERE \"Код\" = 2" << qint64(3);
        QTest::newRow("the user changed") << "UPDATE \"История изменений\" SET \"Пользователь\" = 'x' WHERE \"Код\" = 5"
                                          << qint64(5);
        QTest::newRow("the rows renumbered")
            << "UPDATE \"История изменений\" SET \"Код\" = \"Код\" + 10 WHERE \"Код\" >= 4" << qint64(14);
    }
    void tamperingIsFound()
    {
        QFETCH(QString, tampering);
        QFETCH(qint64, brokenAt);
        InsertEditDelete(*OpenEngine());
        Tamper(tampering);
        const history::CheckResult result = Check();
        QVERIFY(!result.Intact());
        QVERIFY(result.broken);
        QCOMPARE(result.broken->code, brokenAt);
        QVERIFY2(history::Describe(result).contains(QStringLiteral("запись истории № %1").arg(brokenAt)),
                 qPrintable(history::Describe(result)));
    }

    // Each archived report's SHA-256 is kept with its journal row, made from the bytes archived
    // (on a server, those of the server's table); a report changed or gone is named, and so is
    // a void that was written with it.
    void archivedReports()
    {
        const auto archive = [this](const QString& number, const QByteArray& content) {
            journal::Entry entry;
            entry.testDate = QDate(2026, 3, 1);
            entry.kind = QStringLiteral("Боты");
            entry.number = number;
            QVERIFY(journal::ArchiveReport(path_, false, entry, [&](const QString& pdf) {
                        QFile file(pdf);
                        QVERIFY(file.open(QIODevice::WriteOnly));
                        file.write(content);
                    }).isEmpty());
        };
        archive(QStringLiteral("1"), "%PDF first");
        archive(QStringLiteral("2"), "%PDF second");
        archive(QStringLiteral("3"), "%PDF third");
        journal::Database(path_).MarkVoid(1, QStringLiteral("ошибка в номере"));
        history::CheckResult result = Check();
        QVERIFY2(result.Intact(), qPrintable(history::Describe(result)));
        QVERIFY(Column(kRowText).contains(QStringLiteral("Журнал|1|аннулирование|Причина аннулирования|-|ошибка в номере")));

        // Changed and removed where the archive keeps them: the folder, or the server's table.
        if (server_) {
            QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("Протоколы"))));
            const QString ofNumber = QStringLiteral("\"Код\" = (SELECT \"Код\" FROM \"Журнал\" WHERE \"Средство\" = 'Боты' "
                                                    "AND \"Дата испытания\" = '2026-03-01' AND \"№\" = '%1')");
            Exec(QStringLiteral("UPDATE \"Протоколы журнала\" SET \"Протокол\" = \"Протокол\" || ' '::bytea WHERE ")
                 + ofNumber.arg(2));
            Exec(QStringLiteral("DELETE FROM \"Протоколы журнала\" WHERE ") + ofNumber.arg(3));
        } else {
            const QString dir = dir_->filePath(QStringLiteral("Протоколы"));
            QFile changed(dir + QStringLiteral("/2026-03-01 Боты № 2.pdf"));
            QVERIFY(changed.open(QIODevice::Append));
            changed.write(" ");
            changed.close();
            QVERIFY(QFile::remove(dir + QStringLiteral("/2026-03-01 Боты № 3.pdf")));
        }
        result = Check();
        QVERIFY2(!result.broken, qPrintable(history::Describe(result)));
        QCOMPARE(result.changedReports, QStringList{"2026-03-01 Боты № 2.pdf"});
        QCOMPARE(result.missingReports, QStringList{"2026-03-01 Боты № 3.pdf"});
        const QString text = history::Describe(result);
        QVERIFY2(text.contains(QStringLiteral("Протокол «2026-03-01 Боты № 2.pdf» изменён")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Протокол «2026-03-01 Боты № 3.pdf» отсутствует")), qPrintable(text));
    }

    // The newest rows of the history removed leave an intact chain, but a report written
    // while the history was kept has no history left: named, never called intact.
    void removedNewestRowsAreFound()
    {
        for (const char* number : {"1", "2"}) {
            journal::Entry entry;
            entry.testDate = QDate(2026, 3, 1);
            entry.kind = QStringLiteral("Боты");
            entry.number = QString::fromLatin1(number);
            QVERIFY(journal::ArchiveReport(path_, false, entry, [](const QString& pdf) {
                        QFile file(pdf);
                        QVERIFY(file.open(QIODevice::WriteOnly));
                        file.write("%PDF");
                    }).isEmpty());
        }
        QVERIFY2(Check().Intact(), qPrintable(history::Describe(Check())));
        const QString second = Column(QStringLiteral("SELECT max(\"Код\") FROM \"Журнал\"")).value(0);
        Tamper(QStringLiteral("DELETE FROM \"История изменений\" WHERE \"Код\" >= (SELECT min(\"Код\") FROM "
                              "\"История изменений\" WHERE \"Таблица\" = 'Журнал' AND \"Запись\" = '%1')")
                   .arg(second));
        const history::CheckResult result = Check();
        QVERIFY(!result.broken);
        QVERIFY(!result.Intact());
        QCOMPARE(result.reportsWithoutHistory, QStringList{"2026-03-01 Боты № 2.pdf"});
        QVERIFY2(history::Describe(result).contains(QStringLiteral("последние записи истории удалены")),
                 qPrintable(history::Describe(result)));
    }

    // The history moves to a server with the rest of the file, its chain unbroken, and is
    // guarded there from the first write on.
    void copiedToAServer()
    {
        if (!server_)
            QSKIP("the copy needs a server");
        const QString source = dir_->filePath(QStringLiteral("with history.sqlite"));
        ExecSql(source, DemoSql());
        {
            db::SqliteEngine file(source, false);
            InsertEditDelete(file);
        }
        server_->Exec(QStringLiteral("postgres"),
                      QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(kDatabase));
        server_->Exec(QStringLiteral("postgres"),
                      QStringLiteral("CREATE DATABASE \"%1\" OWNER %2").arg(kDatabase, kProgramRole));
        db::CopySqliteToServer(source, ProgramConnInfo());
        QCOMPARE(Column(kRowText), FileColumn(source, kRowText));
        history::CheckResult result = Check();
        QVERIFY2(result.Intact(), qPrintable(history::Describe(result)));
        std::unique_ptr<db::Engine> engine = OpenEngine();
        InsertEditDelete(*engine);
        result = Check();
        QVERIFY2(result.Intact() && result.rowsChecked == 10, qPrintable(history::Describe(result)));
        QVERIFY(ErrorOf([&] { engine->Query(QStringLiteral("DELETE FROM \"История изменений\"")); })
                    .contains(QStringLiteral("не изменяется")));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    QStringList arguments = app.arguments();
    std::unique_ptr<PgTestServer> server;
    if (arguments.removeAll(QStringLiteral("-server")) > 0)
        server = std::make_unique<PgTestServer>();
    HistoryDbTest test(server.get());
    return QTest::qExec(&test, arguments);
}

#include "test_history_db.moc"
