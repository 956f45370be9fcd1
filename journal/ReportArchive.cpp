#include "ReportArchive.h"

#include "JournalConnection.h"
#include "JournalText.h"
#include "db/Engine.h"
#include "db/Prompts.h"
#include "rtl/Cancel.h"
#include "rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace journal {

namespace {

// Makes what was written to `path` (a file, or a folder's list of names) survive a power cut.
void SyncToDisk(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw rtl::Exception(QStringLiteral("файл %1 не удалось записать на диск: %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// A lock on the archive folder itself. Programs keeping a report share it from reserving the
// report's name until its row is written or the PDF removed; the look for reports left without
// a row takes it alone and without waiting, so that it never takes a report another program is
// keeping for one left behind. The kernel lets it go with a program that is killed.
class ArchiveLock {
public:
    ArchiveLock(const QString& dir, int operation)
        : fd_(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY))
    {
        held_ = fd_ >= 0 && ::flock(fd_, operation) == 0;
    }
    ~ArchiveLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// The first name in `dir` like `name` that no file has.
QString FreeName(const QDir& dir, const QString& name)
{
    const QFileInfo info(name);
    QString candidate = name;
    for (int n = 2; dir.exists(candidate); ++n)
        candidate = QStringLiteral("%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
    return candidate;
}

}  // namespace

const QString kWithoutRowsFolder = QStringLiteral("Без записи в журнале");

QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept,
                          const QString& whyReadOnly)
{
    QStringList failures;
    std::optional<Database> db;
    try {
        db.emplace(databasePath, readOnly);
    } catch (const std::exception& error) {
        failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
        return failures;
    }
    QString pdfPath;     // the archived report's name, reserved before it is made
    QString writtenPath; // where the office writes it: never the archived name itself
    QByteArray report;
    std::optional<ArchiveLock> keeping;
    // On a server the PDF goes into the database with its row: it is made in a folder of
    // this program's own first.
    QTemporaryDir scratch;
    const auto dropPdf = [&] {
        for (const QString& path : {writtenPath, pdfPath})
            if (!path.isEmpty())
                QFile::remove(path);
    };
    try {
        if (db->ArchiveOnServer()) {
            if (!scratch.isValid())
                throw rtl::Exception(QStringLiteral("не удалось создать временную папку: %1").arg(scratch.errorString()));
            writtenPath = scratch.filePath(ReportBaseName(entry) + QStringLiteral(".pdf"));
        } else {
            QDir().mkpath(db->ArchiveDir());
            keeping.emplace(db->ArchiveDir(), LOCK_SH);
            pdfPath = ReserveReportFile(db->ArchiveDir(), ReportBaseName(entry));
            // Hidden beside its name until complete: an export cut short never stands under
            // the name a journal row gives.
            const QFileInfo reserved(pdfPath);
            writtenPath = reserved.absolutePath() + QStringLiteral("/.") + reserved.fileName();
        }
        exportPdf(writtenPath);
        if (QFileInfo(writtenPath).size() == 0)
            throw rtl::Exception(QStringLiteral("файл %1 остался пустым").arg(writtenPath));
        if (db->ArchiveOnServer()) {
            QFile pdf(writtenPath);
            if (!pdf.open(QIODevice::ReadOnly))
                throw rtl::Exception(QStringLiteral("файл %1 не читается: %2").arg(writtenPath, pdf.errorString()));
            report = pdf.readAll();
            entry.reportFile = QFileInfo(writtenPath).fileName();
        } else {
            // On disk under its name before the row naming it is committed: a power cut
            // never leaves a row pointing at an empty, partial or missing file.
            SyncToDisk(writtenPath, false);
            if (::rename(QFile::encodeName(writtenPath).constData(), QFile::encodeName(pdfPath).constData()) != 0)
                throw rtl::Exception(QStringLiteral("файл %1 не удалось переименовать в %2: %3")
                                         .arg(writtenPath, pdfPath, QString::fromLocal8Bit(std::strerror(errno))));
            writtenPath.clear();
            SyncToDisk(QFileInfo(pdfPath).absolutePath(), true);
            entry.reportFile = QFileInfo(pdfPath).fileName();
        }
    } catch (const rtl::EAbort&) {
        dropPdf();
        throw;
    } catch (const rtl::ETimedOut&) {
        dropPdf();
        throw;
    } catch (const std::exception& error) {
        dropPdf();
        pdfPath.clear();
        report.clear();
        failures << QStringLiteral("Протокол не сохранён в архив: %1").arg(rtl::MessageOf(error));
    }
    // A database another program is writing to is waited for as a post waits, and then the
    // user may try again: the row is never dropped for a lock alone.
    bool journaled = false;
    for (;;) {
        try {
            entry.code = db->Append(entry, report);
            journaled = true;
            break;
        } catch (const db::EDatabaseLocked& busy) {
            if (db::CurrentPrompts().AskToRetry(busy.Message() + QStringLiteral("\n\nПовторить запись в журнал?")))
                continue;
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(busy.Message());
            break;
        } catch (const std::exception& error) {
            const QString message = rtl::MessageOf(error);
            failures << QStringLiteral("Испытание не записано в журнал: %1")
                            .arg(message == ReadOnlyMessage() && !whyReadOnly.isEmpty() ? whyReadOnly : message);
            break;
        }
    }
    // A report and its row are kept both or neither: an archived PDF no row names is removed.
    if (!journaled && !pdfPath.isEmpty()) {
        const QString name = entry.reportFile;
        dropPdf();
        entry.reportFile.clear();
        failures << QStringLiteral("Протокол «%1» удалён из архива, потому что испытание не записано в журнал; "
                                   "открытый документ протокола можно сохранить вручную.")
                        .arg(name);
    }
    if (kept)
        *kept = entry;
    return failures;
}

QString SetAsideReportsWithoutRows(const QString& databasePath, bool readOnly)
{
    QDir archive(ArchiveDirOf(databasePath));
    if (!archive.exists())
        return {};
    // A folder that cannot be written holds no report being kept; elsewhere one is waited
    // for by looking again at the next start.
    const ArchiveLock alone(archive.path(), LOCK_EX | LOCK_NB);
    if (!alone.Held() && QFileInfo(archive.path()).isWritable())
        return {};
    QSet<QString> named;
    try {
        Database db(databasePath, readOnly);
        if (db.ArchiveOnServer())
            return {};
        for (const QString& name : db.ReportFiles())
            named.insert(name);
    } catch (const std::exception&) {
        // A journal that cannot be read says so where it is used; no file is judged by it.
        return {};
    }
    QStringList found;
    for (const QString& name : archive.entryList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        if (named.contains(name))
            continue;
        // What a report cut short left: its export under the hidden name, or its reserved name
        // still empty. Neither is a report anybody read; they go.
        if (name.startsWith(u'.') || QFileInfo(archive.filePath(name)).size() == 0) {
            if (!readOnly)
                archive.remove(name);
            continue;
        }
        found << name;
    }
    if (found.isEmpty())
        return {};
    // Moved out of the archive's own names, so that they are said once and nobody takes them
    // for archived tests; a folder that cannot be written keeps them, and they are said again.
    const QDir aside(archive.filePath(kWithoutRowsFolder));
    const bool canMove = !readOnly && archive.mkpath(kWithoutRowsFolder);
    QStringList moved;
    QStringList left;
    for (const QString& name : std::as_const(found)) {
        const QString target = canMove ? FreeName(aside, name) : QString();
        if (canMove && archive.rename(name, aside.filePath(target)))
            moved << QStringLiteral("«%1»").arg(target);
        else
            left << QStringLiteral("«%1»").arg(name);
    }
    QString text = QStringLiteral("В архиве протоколов есть протоколы, испытания которых не записаны в журнал: "
                                  "работа программы была прервана, пока она сохраняла их.");
    if (!moved.isEmpty())
        text += QStringLiteral(" Перенесены в папку «%1»: %2.")
                    .arg(QDir::toNativeSeparators(aside.path()), moved.join(QStringLiteral(", ")));
    if (!left.isEmpty())
        text += QStringLiteral(" Остались в папке «%1»: %2.")
                    .arg(QDir::toNativeSeparators(archive.path()), left.join(QStringLiteral(", ")));
    return text + QStringLiteral(" Проверьте эти испытания и при необходимости запишите их в журнал, сформировав "
                                 "протокол заново.");
}

QList<Entry> SameTests(const QString& databasePath, bool readOnly, const Entry& entry)
{
    QList<Entry> same;
    try {
        Database db(databasePath, readOnly);
        Filter filter;
        filter.customer = entry.customer;
        filter.kind = entry.kind;
        filter.from = filter.to = entry.testDate;
        // The filter's texts match loosely; the test is the same only for the same item.
        const QString item = ItemKey(entry.customer, entry.kind, entry.number);
        for (const Entry& row : db.All(filter))
            if (row.voidReason.isEmpty() && row.testDate == entry.testDate
                && ItemKey(row.customer, row.kind, row.number) == item)
                same << row;
    } catch (const std::exception&) {
        // The journal that cannot be read is reported when the report is kept.
    }
    return same;
}

}  // namespace journal
