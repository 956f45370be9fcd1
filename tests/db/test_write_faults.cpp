// Writes meeting real faults: a power cut right after a report's row was written, another
// program holding the write lock while a report is kept, and a full disk (a small tmpfs in a
// mount namespace of the test's own) under a post and a report.

#include "DbTestSupport.h"
#include "PowerCutVfs.h"
#include "db/DatabaseFile.h"
#include "db/Prompts.h"
#include "journal/ReportArchive.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <utility>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace db;

namespace {

journal::Entry Test(const QString& number)
{
    journal::Entry e;
    e.customer = QStringLiteral("ООО «Альфа»");
    e.kind = QStringLiteral("Перчатки");
    e.number = number;
    e.testDate = QDate(2024, 3, 1);
    e.nextTestDate = QDate(2024, 9, 1);
    e.conclusion = QStringLiteral("Годно");
    return e;
}

void WritePdf(const QString& path)
{
    QFile pdf(path);
    if (pdf.open(QIODevice::WriteOnly))
        pdf.write("%PDF-1.4\n");
}

// Answers the data layer's questions as a user would, remembering them.
const char* const KindsSql = R"SQL(
CREATE TABLE "защитное средство" ("Код" INTEGER PRIMARY KEY AUTOINCREMENT, "Средство" VARCHAR(255));
INSERT INTO "защитное средство" ("Средство") VALUES ('Перчатки'), ('Боты');
)SQL";

}  // namespace

class WriteFaultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    QString mounted_;

    QStringList Rows(const QString& sql) const { return FileColumn(path_, sql); }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(QStringLiteral("ovast 2 ver.mdb"));
        ExecSql(path_, QString::fromUtf8(KindsSql));
    }
    void cleanup()
    {
        SetPrompts(nullptr);
        if (!mounted_.isEmpty())
            umount2(QFile::encodeName(std::exchange(mounted_, QString())).constData(), MNT_DETACH);
        dir_.reset();
    }

    // A report acknowledged is on disk: a power cut right after it, losing every step not
    // yet synced, leaves its journal row.
    void journalRowSurvivesAPowerCut()
    {
        {
            PowerCutVfs disk;
            const QStringList failures = journal::ArchiveReport(path_, false, Test(QStringLiteral("77")), WritePdf);
            QCOMPARE(failures, QStringList());
            disk.PowerCut();
        }
        QCOMPARE(Rows(QStringLiteral("SELECT \"№\" || ' ' || \"Файл протокола\" FROM \"Журнал\"")),
                 QStringList{QStringLiteral("77 2024-03-01 Перчатки № 77.pdf")});
        QCOMPARE(Rows(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }

    // Another program holds the write lock while a report is kept: the row waits as a post
    // does, then the user is asked, naming the file; trying again once the lock is gone
    // writes it, giving up says why in Russian.
    void reportWaitsForTheWriteLock_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("tried again") << true;
        QTest::newRow("given up") << false;
    }
    void reportWaitsForTheWriteLock()
    {
        QFETCH(bool, retry);
        journal::Database(path_).EnsureTable();
        sqlite3* other = nullptr;
        sqlite3_open_v2(path_.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        AnsweringPrompts prompts;
        prompts.answer = [&] {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            return retry;
        };
        SetPrompts(&prompts);
        const QStringList failures = journal::ArchiveReport(path_, false, Test(QStringLiteral("78")), WritePdf);
        sqlite3_close(other);

        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY2(prompts.asked[0].startsWith(BusyMessage(path_)), qPrintable(prompts.asked[0]));
        QVERIFY(prompts.asked[0].contains(QStringLiteral("«ovast 2 ver.mdb»")));
        if (retry) {
            QCOMPARE(failures, QStringList());
            QCOMPARE(Rows(QStringLiteral("SELECT \"№\" FROM \"Журнал\"")), QStringList{"78"});
        } else {
            // Given up: no row, and so no PDF either, and the user is told which was removed.
            QCOMPARE(failures.size(), 2);
            QCOMPARE(failures[0], QStringLiteral("Испытание не записано в журнал: ") + BusyMessage(path_));
            QVERIFY2(failures[1].startsWith(QStringLiteral("Протокол «") + journal::ReportBaseName(Test(QStringLiteral("78"))) +
                                            QStringLiteral(".pdf» удалён из архива")),
                     qPrintable(failures[1]));
            QCOMPARE(Rows(QStringLiteral("SELECT count(*) FROM \"Журнал\"")), QStringList{"0"});
            QCOMPARE(QDir(QFileInfo(path_).absolutePath() + QStringLiteral("/Протоколы"))
                         .entryList(QDir::Files | QDir::Hidden),
                     QStringList());
        }
    }

    // A crash left a rollback journal beside the file, and the folder cannot be written (a
    // read-only bind mount of it): said once, in Russian, that the file needs a writable
    // folder to be repaired; nothing is changed.
    void unfinishedFileInReadOnlyFolder()
    {
        const QString folder = dir_->filePath(QStringLiteral("папка"));
        QVERIFY(QDir().mkpath(folder));
        path_ = folder + QStringLiteral("/ovast 2 ver.mdb");
        ExecSql(path_, QString::fromUtf8(KindsSql)
                           + QStringLiteral("INSERT INTO \"защитное средство\" (\"Средство\") "
                                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                            "SELECT printf('%0200d', i) FROM n;"));
        // A writer killed with its change half in the file.
        const pid_t child = fork();
        if (child == 0) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path_.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN; UPDATE \"защитное средство\" SET \"Средство\" = 'x';",
                         nullptr, nullptr, nullptr);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        QVERIFY(QFileInfo(path_ + QStringLiteral("-journal")).size() > 0);
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount(QFile::encodeName(folder).constData(), QFile::encodeName(folder).constData(), nullptr, MS_BIND,
                     nullptr) != 0)
            QSKIP("no mount namespace for a read-only folder here");
        mounted_ = folder;
        QCOMPARE(mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                       nullptr),
                 0);
        const QByteArray before = [&] { QFile f(path_); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        AnsweringPrompts prompts;
        SetPrompts(&prompts);
        Cursors c(path_);
        TADOTable* first = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("защитное средство"));
        TADOTable* second = c.Table(QStringLiteral("ADOTable2"), QStringLiteral("защитное средство"));
        QStringList errors;
        for (TADOTable* t : {first, second})
            errors << ErrorOf([&] { t->Open(); });
        QCOMPARE(errors, (QStringList{UnfinishedInReadOnlyFolderMessage(path_), QString()}));
        QVERIFY(errors[0].contains(QStringLiteral("«ovast 2 ver.mdb-journal»")));
        QFile f(path_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // One record's header damaged: the table shows every other row, and the user is told
    // that the file is damaged and that some rows cannot be read; nothing can be changed.
    void damagedRecordHeader()
    {
        ExecSql(path_, QStringLiteral("DELETE FROM \"защитное средство\";"
                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                                      "INSERT INTO \"защитное средство\" (\"Средство\") "
                                      "SELECT printf('МЕТКА-%04d', i) || printf('%.100c', 'x') FROM n;"));
        {
            QFile file(path_);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            const qsizetype at = bytes.indexOf(QStringLiteral("МЕТКА-0005").toUtf8());
            QVERIFY(at > 4);
            // The header's size, made larger than the header the record holds.
            bytes[at - 4] = char(0x7f);
            file.seek(0);
            file.write(bytes);
        }
        AnsweringPrompts prompts;
        SetPrompts(&prompts);
        Cursors c(path_);
        TADOTable* kinds = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("защитное средство"));
        kinds->Open();
        QCOMPARE(kinds->RecordCount(), 29);
        QVERIFY(!kinds->Locate(QStringLiteral("Средство"), QStringLiteral("МЕТКА-0005"), true));
        QVERIFY(kinds->Locate(QStringLiteral("Средство"), QStringLiteral("МЕТКА-0006"), true));
        QVERIFY(prompts.asked.isEmpty());
        // The damage the quick check found at opening, then the rows: each said once.
        QCOMPARE(prompts.reported.size(), 2);
        QVERIFY2(prompts.reported[0].startsWith(QStringLiteral("Файл базы данных «ovast 2 ver.mdb»")),
                 qPrintable(prompts.reported[0]));
        QCOMPARE(prompts.reported[1], PartlyReadMessage(QStringLiteral("защитное средство"), 1));
        QVERIFY(c.connection->ReadOnly());
        QVERIFY(!kinds->CanModify());
    }

    // A full disk: a post says so in Russian naming the file, keeps the values typed and
    // goes through once there is room; a report keeps neither its PDF nor its row and says
    // why.
    void fullDisk()
    {
        const QString mountPoint = dir_->filePath(QStringLiteral("диск"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=512k") != 0)
            QSKIP("no mount namespace for a small tmpfs here");
        mounted_ = mountPoint;
        path_ = mountPoint + QStringLiteral("/ovast 2 ver.mdb");
        ExecSql(path_, QString::fromUtf8(KindsSql));
        journal::Database(path_).EnsureTable();
        Cursors c(path_);
        TADOTable* kinds = c.Table(QStringLiteral("ADOTable1"), QStringLiteral("защитное средство"));
        kinds->Open();
        // Everything left is taken.
        QFile filler(mountPoint + QStringLiteral("/заполнитель"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();

        kinds->Append();
        kinds->FieldByName(QStringLiteral("Средство"))->SetText(QString(200, u'щ'));
        QCOMPARE(ErrorOf([&] { kinds->Post(); }), DiskFullMessage(path_));
        QCOMPARE(kinds->State(), dsInsert);

        const QStringList failures = journal::ArchiveReport(path_, false, Test(QStringLiteral("79")), WritePdf);
        // The row that cannot be written takes no report with it.
        QCOMPARE(failures, QStringList{QStringLiteral("Испытание не записано в журнал: ") + DiskFullMessage(path_)});
        QVERIFY(QDir(mountPoint + QStringLiteral("/Протоколы")).entryList(QDir::Files).isEmpty());

        QVERIFY(QFile::remove(filler.fileName()));
        kinds->Post();
        QCOMPARE(Rows(QStringLiteral("SELECT length(\"Средство\") FROM \"защитное средство\" ORDER BY \"Код\" DESC LIMIT 1")),
                 QStringList{"200"});
        QCOMPARE(Rows(QStringLiteral("SELECT count(*) FROM \"Журнал\"")), QStringList{"0"});
    }
};

QTEST_MAIN(WriteFaultsTest)
#include "test_write_faults.moc"
