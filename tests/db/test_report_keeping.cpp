// A report's PDF and its journal row are kept both or neither, or the PDF is found and said at
// the next start: a keeping program killed at chosen moments, and a power cut simulated at the
// PDF's rename (the archive's files copied as a power cut would leave them at that syscall).

#include "DbTestSupport.h"
#include "journal/ReportArchive.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kDatabaseName = QStringLiteral("ovast 2 ver.mdb");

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

// A report as the office writes it: large enough to be written in parts.
QByteArray WholePdf()
{
    return "%PDF-1.4\n" + QByteArray(256 * 1024, 'p') + "\n%%EOF\n";
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ArchiveOf(const QString& databasePath)
{
    return QFileInfo(databasePath).absolutePath() + QStringLiteral("/Протоколы");
}

QStringList Pdfs(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// What a power cut would leave of the archive folder: a file's contents as of its last sync
// (a file never synced is empty), a rename the folder was not synced after undone.
class ArchiveDisk {
public:
    struct Moment {
        QString name;
        QByteArray database;
        std::map<QString, QByteArray> files;
    };

    // The folder as the kernel names it, as the program's descriptors are read back.
    explicit ArchiveDisk(QString databasePath)
        : database_(std::move(databasePath)),
          dir_(QFileInfo(QFileInfo(database_).absolutePath()).canonicalFilePath() + QStringLiteral("/Протоколы"))
    {
    }

    const QString& Dir() const { return dir_; }
    const QList<Moment>& Moments() const { return moments_; }

    void Renaming(const QString& from, const QString& to)
    {
        Take(QStringLiteral("before the rename"), true);
        Renamed renamed{QFileInfo(from).fileName(), QFileInfo(to).fileName(), QFileInfo::exists(to)};
        pending_ << renamed;
    }
    void RenameDone() { Take(QStringLiteral("renamed, folder not synced"), false); }
    void Synced(int fd, const QString& path)
    {
        if (path == dir_) {
            pending_.clear();
            Take(QStringLiteral("folder synced"), true);
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0)
            synced_[info.st_ino] = Contents(path);
    }
    void Take(const QString& name, bool renamesUndone)
    {
        Moment moment{name, Contents(database_), {}};
        for (const QString& file : QDir(dir_).entryList(QDir::Files | QDir::Hidden)) {
            struct stat info {};
            const bool known = ::stat(QFile::encodeName(dir_ + u'/' + file).constData(), &info) == 0
                               && synced_.count(info.st_ino);
            moment.files[file] = known ? synced_[info.st_ino] : QByteArray();
        }
        if (renamesUndone)
            for (auto r = pending_.crbegin(); r != pending_.crend(); ++r) {
                moment.files[r->from] = moment.files[r->to];
                if (r->targetExisted)
                    moment.files[r->to] = QByteArray();
                else
                    moment.files.erase(r->to);
            }
        moments_ << moment;
    }

private:
    struct Renamed {
        QString from;
        QString to;
        bool targetExisted;
    };
    QString database_;
    QString dir_;
    std::map<ino_t, QByteArray> synced_;
    QList<Renamed> pending_;
    QList<Moment> moments_;
};

ArchiveDisk* watched = nullptr;

QString PathOfFd(int fd)
{
    char target[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target,
                                 sizeof target);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

bool InArchive(const QString& path)
{
    return watched && (path == watched->Dir() || path.startsWith(watched->Dir() + u'/'));
}

}  // namespace

// The program's renames and syncs in the archive folder are watched while a test asks.
extern "C" int rename(const char* from, const char* to)
{
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    const QFileInfo named(QFile::decodeName(to));
    const QString target = QFileInfo(named.absolutePath()).canonicalFilePath() + u'/' + named.fileName();
    if (!InArchive(target))
        return real(from, to);
    watched->Renaming(QFile::decodeName(from), target);
    const int rc = real(from, to);
    watched->RenameDone();
    return rc;
}

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const int rc = real(fd);
    const QString path = PathOfFd(fd);
    if (rc == 0 && InArchive(path))
        watched->Synced(fd, path);
    return rc;
}

class ReportKeepingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    // A database with its journal, as a program that kept reports before leaves it.
    static void MakeDatabase(const QString& path)
    {
        ExecSql(path, QStringLiteral("CREATE TABLE \"защитное средство\" (\"Код\" INTEGER PRIMARY KEY, \"Средство\" TEXT);"));
        journal::Database(path).EnsureTable();
    }
    static QStringList RowFiles(const QString& path)
    {
        return FileColumn(path, QStringLiteral("SELECT ifnull(\"Файл протокола\", '') FROM \"Журнал\""));
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = dir_->filePath(kDatabaseName);
        MakeDatabase(path_);
    }
    void cleanup()
    {
        watched = nullptr;
        dir_.reset();
    }

    // The keeping program killed: while the office writes the PDF nothing is kept; once the
    // PDF is archived and the row waits for another program's write lock, the PDF is left
    // alone while the program lives, and at the next start it is found, said by name and
    // moved aside whole (listed where it lies when the database is only read); once the row
    // is written both stay and nothing is said.
    void killedWhileKeeping_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("readOnlyNextStart");
        QTest::newRow("exporting") << "exporting" << false;
        QTest::newRow("archived, row waiting") << "archived" << false;
        QTest::newRow("archived, row waiting, next start only reads") << "archived" << true;
        QTest::newRow("row written") << "written" << false;
    }
    void killedWhileKeeping()
    {
        QFETCH(QString, moment);
        QFETCH(bool, readOnlyNextStart);
        const QString name = journal::ReportBaseName(Test(QStringLiteral("90"))) + QStringLiteral(".pdf");
        const QString archive = ArchiveOf(path_);
        sqlite3* other = nullptr;
        if (moment == QLatin1String("archived")) {
            sqlite3_open_v2(path_.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
            QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            const auto reached = [&] {
                (void)!::write(ready[1], "x", 1);
                for (;;)
                    ::pause();
            };
            journal::ArchiveReport(path_, false, Test(QStringLiteral("90")), [&](const QString& pdfPath) {
                QFile pdf(pdfPath);
                pdf.open(QIODevice::WriteOnly);
                const QByteArray whole = WholePdf();
                pdf.write(whole.left(whole.size() / 2));
                pdf.flush();
                if (moment == QLatin1String("exporting"))
                    reached();
                pdf.write(whole.mid(whole.size() / 2));
            });
            if (moment == QLatin1String("written"))
                reached();
            _exit(0);
        }
        ::close(ready[1]);
        if (moment == QLatin1String("archived")) {
            // Under its name and whole: renamed, the row not yet written.
            QTRY_COMPARE_WITH_TIMEOUT(Contents(archive + u'/' + name), WholePdf(), 4000);
            QCOMPARE(journal::SetAsideReportsWithoutRows(path_, false), QString());
            QCOMPARE(Contents(archive + u'/' + name), WholePdf());
        } else {
            char byte = 0;
            QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        }
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        if (other) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }

        const QString said = journal::SetAsideReportsWithoutRows(path_, readOnlyNextStart);
        const QString aside = archive + u'/' + journal::kWithoutRowsFolder;
        if (moment == QLatin1String("written")) {
            QCOMPARE(said, QString());
            QCOMPARE(RowFiles(path_), QStringList{name});
            QCOMPARE(Pdfs(archive), QStringList{name});
            QCOMPARE(Contents(archive + u'/' + name), WholePdf());
            return;
        }
        QCOMPARE(RowFiles(path_), QStringList());
        if (moment == QLatin1String("exporting")) {
            QCOMPARE(said, QString());
            QCOMPARE(Pdfs(archive), QStringList());
            return;
        }
        QVERIFY2(said.contains(QStringLiteral("«%1»").arg(name)), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("не записаны в журнал")), qPrintable(said));
        if (readOnlyNextStart) {
            QVERIFY2(said.contains(QDir::toNativeSeparators(archive) + u'»'), qPrintable(said));
            QCOMPARE(Pdfs(archive), QStringList{name});
            QVERIFY(!QFileInfo::exists(aside));
            return;
        }
        QVERIFY2(said.contains(QDir::toNativeSeparators(aside)), qPrintable(said));
        QCOMPARE(Pdfs(archive), QStringList());
        QCOMPARE(Pdfs(aside), QStringList{name});
        QCOMPARE(Contents(aside + u'/' + name), WholePdf());
        // Said once: the next start finds nothing more.
        QCOMPARE(journal::SetAsideReportsWithoutRows(path_, false), QString());
    }

    // A power cut at each step around the PDF's rename, and once the row is written: the
    // next start has the row and its whole PDF, or no row and no PDF under the archive's
    // names, a whole PDF without a row being said and set aside.
    void powerCutAroundTheRename()
    {
        ArchiveDisk disk(path_);
        watched = &disk;
        const QStringList failures = journal::ArchiveReport(path_, false, Test(QStringLiteral("91")), [](const QString& pdfPath) {
            QFile pdf(pdfPath);
            if (pdf.open(QIODevice::WriteOnly))
                pdf.write(WholePdf());
        });
        QCOMPARE(failures, QStringList());
        disk.Take(QStringLiteral("row written"), true);
        watched = nullptr;

        const QString name = journal::ReportBaseName(Test(QStringLiteral("91"))) + QStringLiteral(".pdf");
        const QMap<QString, bool> rowExpected = {{QStringLiteral("before the rename"), false},
                                                 {QStringLiteral("renamed, folder not synced"), false},
                                                 {QStringLiteral("folder synced"), false},
                                                 {QStringLiteral("row written"), true}};
        QStringList seen;
        for (const ArchiveDisk::Moment& moment : disk.Moments()) {
            seen << moment.name;
            QTemporaryDir after;
            const QString path = after.filePath(kDatabaseName);
            const QString archive = ArchiveOf(path);
            QVERIFY(QDir().mkpath(archive));
            for (const auto& [file, contents] : moment.files) {
                QFile out(archive + u'/' + file);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(contents);
            }
            {
                QFile db(path);
                QVERIFY(db.open(QIODevice::WriteOnly));
                db.write(moment.database);
            }
            const QString said = journal::SetAsideReportsWithoutRows(path, false);
            const QStringList rows = RowFiles(path);
            const QString aside = archive + u'/' + journal::kWithoutRowsFolder;
            if (rowExpected.value(moment.name)) {
                QVERIFY2(said.isEmpty(), qPrintable(moment.name + u' ' + said));
                QCOMPARE(rows, QStringList{name});
                QCOMPARE(Pdfs(archive), QStringList{name});
                QVERIFY2(Contents(archive + u'/' + name) == WholePdf(), qPrintable(moment.name));
                continue;
            }
            QVERIFY2(rows.isEmpty(), qPrintable(moment.name));
            QVERIFY2(Pdfs(archive).isEmpty(), qPrintable(moment.name + u' ' + Pdfs(archive).join(u',')));
            // A PDF left without its row is whole and said by name.
            for (const QString& kept : Pdfs(aside)) {
                QVERIFY2(Contents(aside + u'/' + kept) == WholePdf(), qPrintable(moment.name));
                QVERIFY2(said.contains(QStringLiteral("«%1»").arg(kept)), qPrintable(moment.name + u' ' + said));
            }
            QVERIFY2(said.isEmpty() == Pdfs(aside).isEmpty(), qPrintable(moment.name + u' ' + said));
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("before the rename"), QStringLiteral("renamed, folder not synced"),
                                    QStringLiteral("folder synced"), QStringLiteral("row written")}));
    }
};

QTEST_MAIN(ReportKeepingTest)
#include "test_report_keeping.moc"
