#include "ReportArchive.h"

#include "JournalText.h"
#include "db/Engine.h"
#include "db/Prompts.h"
#include "rtl/Cancel.h"
#include "rtl/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

}  // namespace

QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept)
{
    QStringList failures;
    std::optional<Database> db;
    try {
        db.emplace(databasePath, readOnly);
    } catch (const std::exception& error) {
        failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
        return failures;
    }
    QString pdfPath;
    const auto dropPdf = [&pdfPath] {
        if (!pdfPath.isEmpty())
            QFile::remove(pdfPath);
    };
    try {
        pdfPath = ReserveReportFile(db->ArchiveDir(), ReportBaseName(entry));
        exportPdf(pdfPath);
        if (QFileInfo(pdfPath).size() == 0)
            throw rtl::Exception(QStringLiteral("файл %1 остался пустым").arg(pdfPath));
        // On disk, its name included, before the row naming it is committed: a power cut
        // never leaves a row pointing at an empty or missing file.
        SyncToDisk(pdfPath, false);
        SyncToDisk(QFileInfo(pdfPath).absolutePath(), true);
        entry.reportFile = QFileInfo(pdfPath).fileName();
    } catch (const rtl::EAbort&) {
        dropPdf();
        throw;
    } catch (const rtl::ETimedOut&) {
        dropPdf();
        throw;
    } catch (const std::exception& error) {
        dropPdf();
        failures << QStringLiteral("Протокол не сохранён в архив: %1").arg(rtl::MessageOf(error));
    }
    // A database another program is writing to is waited for as a post waits, and then the
    // user may try again: the row is never dropped for a lock alone.
    for (;;) {
        try {
            entry.code = db->Append(entry);
            break;
        } catch (const db::EDatabaseLocked& busy) {
            if (db::CurrentPrompts().AskToRetry(busy.Message() + QStringLiteral("\n\nПовторить запись в журнал?")))
                continue;
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(busy.Message());
            break;
        } catch (const std::exception& error) {
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
            break;
        }
    }
    if (kept)
        *kept = entry;
    return failures;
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
