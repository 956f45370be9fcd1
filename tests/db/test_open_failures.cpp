// A database file that cannot be opened leaves nothing open behind: every way the program
// opens a file (the wrapper itself, the table cursors' engine, the journal, the schema read
// for a server) is tried on files that fail, and SQLite's own count of the memory it holds
// must come back to where it was. The same executable also runs under valgrind.

#include "DbTestSupport.h"
#include "db/ServerCopy.h"
#include "db/SqliteEngine.h"
#include "db/SqliteFile.h"
#include "journal/JournalDatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

class OpenFailuresTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    sqlite3* holder_ = nullptr;

    QString Path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QFile bytes(Path(QStringLiteral("random.mdb")));
        QVERIFY(bytes.open(QIODevice::WriteOnly));
        QByteArray noise(8192, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        bytes.write(noise);
        bytes.close();
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder.mdb")));
        ExecSql(Path(QStringLiteral("locked.mdb")), QStringLiteral("CREATE TABLE t (x INTEGER)"));
        // Held by another connection for the whole test, so that opening it finds it locked.
        sqlite3_open_v2(Path(QStringLiteral("locked.mdb")).toUtf8().constData(), &holder_, SQLITE_OPEN_READWRITE,
                        nullptr);
        QCOMPARE(sqlite3_exec(holder_, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }

    void cleanupTestCase() { sqlite3_close(holder_); }

    void failedOpenLeavesNothingOpen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing file") << "missing.mdb";
        QTest::newRow("folder of that name") << "folder.mdb";
        QTest::newRow("random bytes") << "random.mdb";
        QTest::newRow("held by another program") << "locked.mdb";
        QTest::newRow("missing folder") << "no such folder/ovast 2 ver.mdb";
    }
    void failedOpenLeavesNothingOpen()
    {
        QFETCH(QString, file);
        const QString path = Path(file);
        struct Route {
            const char* name;
            bool waitsForLock;  // seconds per try on a locked file: tried on the others only
            std::function<void()> open;
        };
        const Route routes[] = {
            {"wrapper, writing", false, [&] { db::SqliteFile(path, db::SqliteFile::Access::ReadWrite, 0); }},
            {"wrapper, reading", false, [&] { db::SqliteFile(path, db::SqliteFile::Access::ReadOnly, 0); }},
            {"cursors' engine", false, [&] { db::SqliteEngine(path, false, 0); }},
            {"journal", true, [&] { journal::Database(path).EnsureTable(); }},
            {"schema for a server", true, [&] { db::ServerSchemaOf(path); }},
        };
        for (const auto& [route, waitsForLock, open] : routes) {
            if (waitsForLock && file == QLatin1String("locked.mdb"))
                continue;
            // The first failure may set up what the engine keeps for the process.
            ErrorOf(open);
            const sqlite3_int64 before = sqlite3_memory_used();
            for (int i = 0; i < 5; ++i) {
                const QString error = ErrorOf(open);
                QVERIFY2(!error.isEmpty(), route);
            }
            QVERIFY2(sqlite3_memory_used() == before,
                     qPrintable(QStringLiteral("%1: %2 bytes still held")
                                    .arg(QLatin1String(route))
                                    .arg(sqlite3_memory_used() - before)));
        }
    }
};

QTEST_GUILESS_MAIN(OpenFailuresTest)
#include "test_open_failures.moc"
