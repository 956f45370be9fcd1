// What keeps the laboratory's records safe in their one file: writes that survive a power
// cut, no change of letter case lost to another user, backups, damaged and read-only files.
#include "DbTestSupport.h"
#include "PowerCutVfs.h"

#include <thread>

#include "db/DataSource.h"
#include "db/DatabaseFile.h"
#include "db/SqliteEngine.h"
#include "rtl/Exception.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace db;

namespace {

// The first column of every row a query gives, as texts.
QStringList Query(const QString& path, const QString& sql)
{
    sqlite3* handle = nullptr;
    // Read-write, as the next program would open it: a journal left behind is rolled back.
    sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    QStringList texts;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(handle);
    return texts;
}

const char* const ConclusionsSql = R"SQL(
CREATE TABLE "заключение" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Заключение" VARCHAR(100) COLLATE NOCASE,
    "Примечание" VARCHAR(100));
INSERT INTO "заключение" ("Заключение") VALUES ('Годно'), ('Не годно');
)SQL";

}  // namespace

class TestDbSafety : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        ExecSql(path_, QString::fromUtf8(ConclusionsSql));
    }
    void cleanup() { dir_.reset(); }

    // A post that has returned is on disk: a power cut right after it, losing every step
    // not yet synced, leaves the written row in the file.
    void postSurvivesAPowerCut_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("append") << "append" << QStringList{"Годно", "Не годно", "Испытано"};
        QTest::newRow("edit") << "edit" << QStringList{"Испытано", "Не годно"};
        QTest::newRow("delete") << "delete" << QStringList{"Не годно"};
    }
    void postSurvivesAPowerCut()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        PowerCutVfs disk;
        {
            Cursors c(path_);
            TADOTable* t = c.Table(QStringLiteral("ADOTable5"), QStringLiteral("заключение"));
            t->Open();
            if (change == QLatin1String("delete")) {
                t->Delete();
            } else {
                if (change == QLatin1String("append"))
                    t->Append();
                else
                    t->Edit();
                t->FieldByName(QStringLiteral("Заключение"))->SetText(QStringLiteral("Испытано"));
                t->Post();
            }
        }
        disk.PowerCut();
        QCOMPARE(Query(path_, QStringLiteral("SELECT \"Заключение\" FROM \"заключение\" ORDER BY \"Код\"")), expected);
        QCOMPARE(Query(path_, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }

    // The file stays an ordinary rollback-journal database that any SQLite program opens.
    void fileKeepsAnOrdinaryJournal()
    {
        {
            Cursors c(path_);
            c.connection->Open();
        }
        QCOMPARE(Query(path_, QStringLiteral("PRAGMA journal_mode")), QStringList{"delete"});
    }

    // One user changes only the letter case; another, who read the old text, is refused
    // instead of silently writing over it, though the column compares without case (of
    // Latin letters: the engine folds no others).
    void changeOfLetterCaseIsNotOverwritten()
    {
        ExecSql(path_, QStringLiteral("UPDATE \"заключение\" SET \"Заключение\" = 'Годно ok' WHERE \"Код\" = 1"));
        Cursors first(path_);
        Cursors second(path_);
        TADOTable* mine = first.Table(QStringLiteral("ADOTable5"), QStringLiteral("заключение"));
        TADOTable* theirs = second.Table(QStringLiteral("ADOTable5"), QStringLiteral("заключение"));
        mine->Open();
        theirs->Open();
        theirs->Edit();
        theirs->FieldByName(QStringLiteral("Заключение"))->SetText(QStringLiteral("Годно OK"));
        theirs->Post();

        mine->Edit();
        mine->FieldByName(QStringLiteral("Примечание"))->SetText(QStringLiteral("проверено"));
        QVERIFY(!ErrorOf([&] { mine->Post(); }).isEmpty());
        QCOMPARE(mine->State(), dsEdit);
        QCOMPARE(Query(path_, QStringLiteral("SELECT \"Заключение\" || '|' || ifnull(\"Примечание\", '') FROM \"заключение\" "
                                             "WHERE \"Код\" = 1")),
                 QStringList{"Годно OK|"});
    }

    // A table without a primary key may have a column of its own called "rowid" (or "oid").
    void tableWithAColumnNamedRowid_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::newRow("rowid") << "\"rowid\" VARCHAR(20), \"Имя\" VARCHAR(50)";
        QTest::newRow("rowid and oid") << "\"ROWID\" VARCHAR(20), \"oid\" VARCHAR(20), \"Имя\" VARCHAR(50)";
    }
    void tableWithAColumnNamedRowid()
    {
        QFETCH(QString, columns);
        ExecSql(path_, QStringLiteral("CREATE TABLE \"Ток\" (%1); INSERT INTO \"Ток\" (\"rowid\", \"Имя\") VALUES ('а', 'первый');")
                           .arg(columns));
        Cursors c(path_);
        TADOTable* t = c.Table(QStringLiteral("ADOTable8"), QStringLiteral("Ток"));
        t->Open();
        t->Append();
        t->FieldByName(QStringLiteral("rowid"))->SetText(QStringLiteral("б"));
        t->FieldByName(QStringLiteral("Имя"))->SetText(QStringLiteral("второй"));
        t->Post();
        QCOMPARE(t->FieldByName(QStringLiteral("rowid"))->DisplayText(), QStringLiteral("б"));
        t->First();
        t->Edit();
        t->FieldByName(QStringLiteral("Имя"))->SetText(QStringLiteral("изменён"));
        t->Post();
        t->Last();
        t->Delete();
        QCOMPARE(Query(path_, QStringLiteral("SELECT \"rowid\" || ' ' || \"Имя\" FROM \"Ток\"")), QStringList{"а изменён"});
    }

    // A page overwritten in the file is found when it opens; nothing is written to it after.
    void damagedFileIsFoundAndNotWritten()
    {
        QFile::remove(path_);
        ExecSql(path_, DemoSql());
        const int pageSize = Query(path_, QStringLiteral("PRAGMA page_size")).value(0).toInt();
        const int page = Query(path_, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'дата'")).value(0).toInt();
        QVERIFY(page > 1);
        {
            QFile file(path_);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(qint64(page - 1) * pageSize);
            file.write(QByteArray(pageSize, '\0'));
        }
        SqliteEngine engine(path_, false);
        QVERIFY(!engine.Damage().isEmpty());
        QVERIFY(!engine.ReadOnlyFile());
        const QByteArray before = [&] { QFile f(path_); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const QString refused = ErrorOf([&] { engine.Insert(QStringLiteral("заключение"), engine.ReadTable(QStringLiteral("заключение")).columns, {QVariant(), QStringLiteral("x")}); });
        QVERIFY2(refused.startsWith(QStringLiteral("Файл базы данных «ovast 2 ver.mdb» в папке «%1» повреждён").arg(dir_->path())),
                 qPrintable(refused));
        QFile f(path_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Files that cannot be used at all name themselves in what the user reads.
    void unusableFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << "not a database";
        QTest::newRow("text") << QByteArray("Это не база данных, а записка.\n").repeated(40) << "not a database";
        QTest::newRow("missing") << QByteArray("-") << "missing";
    }
    void unusableFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        QFile::remove(path_);
        if (contents != "-") {
            QFile file(path_);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        const QString message = expected == QLatin1String("missing") ? MissingFileMessage(path_) : NotADatabaseMessage(path_);
        QVERIFY(message.contains(QStringLiteral("«ovast 2 ver.mdb»")) && message.contains(dir_->path()));
        QCOMPARE(ErrorOf([&] { SqliteEngine(path_, false); }), message);
        QCOMPARE(QFileInfo(path_).size(), qint64(contents == "-" ? 0 : contents.size()));
    }

    // One backup a day into the folder beside the database, the newest thirty kept; each a
    // whole database holding what was committed, not what another user is writing.
    void dailyBackups()
    {
        const QString folder = dir_->filePath(QStringLiteral("Резервные копии"));
        QDir().mkpath(folder);
        const QDate today(2026, 12, 12);
        for (int d = 1; d <= 35; ++d)
            QFile::copy(path_, QDir(folder).filePath(QStringLiteral("ovast 2 ver %1.mdb").arg(today.addDays(-d).toString(Qt::ISODate))));
        QFile(QDir(folder).filePath(QStringLiteral("заметки.txt"))).open(QIODevice::WriteOnly);

        SqliteEngine engine(path_, false);
        sqlite3* other = nullptr;
        sqlite3_open_v2(path_.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO \"заключение\" (\"Заключение\") VALUES ('не записано');",
                              nullptr, nullptr, nullptr), SQLITE_OK);
        const QString made = MakeDailyBackup(engine, path_, today);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);

        QCOMPARE(made, QDir(folder).filePath(QStringLiteral("ovast 2 ver 2026-12-12.mdb")));
        QCOMPARE(LatestBackup(path_), made);
        QCOMPARE(Query(made, QStringLiteral("SELECT \"Заключение\" FROM \"заключение\"")), (QStringList{"Годно", "Не годно"}));
        QCOMPARE(Query(made, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        QStringList kept = QDir(folder).entryList({QStringLiteral("ovast 2 ver *.mdb")}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), BackupsKept);
        QCOMPARE(kept.first(), QStringLiteral("ovast 2 ver 2026-11-13.mdb"));
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("заметки.txt"))));

        // The same day again: nothing new, nothing dropped.
        QCOMPARE(MakeDailyBackup(engine, path_, today), QString());
        QCOMPARE(QDir(folder).entryList({QStringLiteral("ovast 2 ver *.mdb")}, QDir::Files).size(), BackupsKept);
    }

    // An index that no longer agrees with its table passes the quick check at start; the
    // post that meets it says so in Russian with the latest backup, and the connection turns
    // read-only: its tables refuse every change after it and the file stays as it was.
    void indexDisagreeingWithItsTable()
    {
        ExecSql(path_, QStringLiteral("CREATE INDEX \"по заключению\" ON \"заключение\" (\"Заключение\");"));
        const QString index = Query(path_, QStringLiteral(
            "SELECT quote(type) || ', ' || quote(name) || ', ' || quote(tbl_name) || ', ' || rootpage || ', ' || quote(sql) "
            "FROM sqlite_master WHERE name = 'по заключению'")).value(0);
        QVERIFY(!index.isEmpty());
        // The index is hidden from the engine while a row changes, then put back stale.
        ExecSql(path_, QStringLiteral("PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE name = 'по заключению';"));
        ExecSql(path_, QStringLiteral("UPDATE \"заключение\" SET \"Заключение\" = 'Изменено' WHERE \"Код\" = 1;"));
        ExecSql(path_, QStringLiteral("PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES (%1);").arg(index));

        Cursors c(path_);
        TADOTable* t = c.Table(QStringLiteral("ADOTable5"), QStringLiteral("заключение"));
        t->Open();
        QVERIFY(!c.connection->ReadOnly());
        QVERIFY(t->CanModify());
        const QByteArray before = [&] { QFile f(path_); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        t->Edit();
        t->FieldByName(QStringLiteral("Заключение"))->SetText(QStringLiteral("Годно снова"));
        const QString error = ErrorOf([&] { t->Post(); });
        QVERIFY2(error.startsWith(QStringLiteral("Файл базы данных «ovast 2 ver.mdb» в папке «%1» повреждён").arg(dir_->path())),
                 qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("Резервных копий")));
        QVERIFY(c.connection->ReadOnly());
        t->Cancel();
        QVERIFY(!t->CanModify());
        QVERIFY(!ErrorOf([&] { t->Delete(); }).isEmpty());
        QFile f(path_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Backups named with later dates, left by a clock once set ahead: today's is made and
    // kept, and it is the latest the damage message points to.
    void backupsWithLaterDates()
    {
        const QString folder = dir_->filePath(QStringLiteral("Резервные копии"));
        QDir().mkpath(folder);
        const QDate today = QDate::currentDate();
        for (int d = 1; d <= BackupsKept + 5; ++d)
            QFile::copy(path_, QDir(folder).filePath(QStringLiteral("ovast 2 ver %1.mdb").arg(today.addDays(d).toString(Qt::ISODate))));
        QFile::copy(path_, QDir(folder).filePath(QStringLiteral("ovast 2 ver %1.mdb").arg(today.addDays(-1).toString(Qt::ISODate))));
        SqliteEngine engine(path_, false);
        const QString made = MakeDailyBackup(engine, path_, today);
        QCOMPARE(made, QDir(folder).filePath(QStringLiteral("ovast 2 ver %1.mdb").arg(today.toString(Qt::ISODate))));
        QVERIFY(QFile::exists(made));
        QCOMPARE(LatestBackup(path_), made);
        QVERIFY(DamagedMessage(path_, QStringLiteral("x")).contains(QDir::toNativeSeparators(made)));
        const QStringList kept = QDir(folder).entryList({QStringLiteral("ovast 2 ver *.mdb")}, QDir::Files);
        QCOMPARE(kept.size(), BackupsKept);
        QVERIFY(kept.contains(QStringLiteral("ovast 2 ver %1.mdb").arg(today.addDays(-1).toString(Qt::ISODate))));
    }

    // Two programs starting together on one folder: one good backup, and neither reports a
    // failure. Tried several times, as the race is a matter of timing.
    void twoProgramsBackUpTogether()
    {
        const QString folder = dir_->filePath(QStringLiteral("Резервные копии"));
        for (int trial = 0; trial < 7; ++trial) {
            QDir(folder).removeRecursively();
            SqliteEngine first(path_, false);
            SqliteEngine second(path_, false);
            const QDate today(2026, 12, 12);
            QString errors[2];
            QString made[2];
            auto backUp = [&](SqliteEngine* engine, int i) {
                errors[i] = ErrorOf([&] { made[i] = MakeDailyBackup(*engine, path_, today); });
            };
            std::thread a(backUp, &first, 0);
            std::thread b(backUp, &second, 1);
            a.join();
            b.join();
            QVERIFY2(errors[0].isEmpty() && errors[1].isEmpty(), qPrintable(errors[0] + u'\n' + errors[1]));
            QVERIFY(made[0].isEmpty() != made[1].isEmpty() || made[0] == made[1]);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u'|'), QStringLiteral("ovast 2 ver 2026-12-12.mdb"));
            QCOMPARE(Query(LatestBackup(path_), QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        }
    }

    void failedBackupSaysWhy()
    {
        // A file stands where the folder should be made.
        QFile(dir_->filePath(QStringLiteral("Резервные копии"))).open(QIODevice::WriteOnly);
        SqliteEngine engine(path_, false);
        const QString error = ErrorOf([&] { MakeDailyBackup(engine, path_, QDate(2026, 12, 12)); });
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось сделать резервную копию базы данных «ovast 2 ver.mdb» в папке «%1")
                                      .arg(dir_->filePath(QStringLiteral("Резервные копии")))),
                 qPrintable(error));
        QCOMPARE(LatestBackup(path_), QString());
    }
};

QTEST_MAIN(TestDbSafety)
#include "test_db_safety.moc"
