#include "ReportArchive.h"

#include "db/Engine.h"
#include "db/Prompts.h"
#include "rtl/Cancel.h"
#include "rtl/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <exception>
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

QString ArchivePdf(const QString& dir, const QString& baseName, const std::function<void(const QString& pdfPath)>& exportPdf)
{
    const QString pdfPath = ReserveReportFile(dir, baseName);
    try {
        exportPdf(pdfPath);
        if (QFileInfo(pdfPath).size() == 0)
            throw rtl::Exception(QStringLiteral("файл %1 остался пустым").arg(pdfPath));
        // On disk, its name included, before the row naming it is committed: a power cut
        // never leaves a row pointing at an empty or missing file.
        SyncToDisk(pdfPath, false);
        SyncToDisk(QFileInfo(pdfPath).absolutePath(), true);
    } catch (...) {
        QFile::remove(pdfPath);
        throw;
    }
    return QFileInfo(pdfPath).fileName();
}

QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept,
                          const std::function<void(const QString& number)>& printNumber)
{
    const auto print = [&printNumber](const QString& number) {
        if (printNumber)
            printNumber(number);
    };
    std::optional<Database> db;
    try {
        db.emplace(databasePath, readOnly);
    } catch (const std::exception& error) {
        print(QString());
        return {QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error))};
    }
    // The PDF exported and not yet named by a committed row.
    QString pdfPath;
    const auto dropPdf = [&pdfPath] {
        if (!pdfPath.isEmpty())
            QFile::remove(pdfPath);
        pdfPath.clear();
    };
    QString archiveFailure;
    // The report that cannot take its number fails as one that cannot be filled: nothing kept.
    std::exception_ptr printFailure;
    // Prints the number into the report and exports it into the archive; returns the file's
    // name, empty when that failed.
    const auto archive = [&](const QString& number) -> QString {
        try {
            print(number);
        } catch (...) {
            printFailure = std::current_exception();
            throw;
        }
        archiveFailure.clear();
        try {
            const QString name = ArchivePdf(db->ArchiveDir(), ReportBaseName(entry), exportPdf);
            pdfPath = db->ArchiveDir() + u'/' + name;
            return name;
        } catch (const rtl::EAbort&) {
            throw;
        } catch (const rtl::ETimedOut&) {
            throw;
        } catch (const std::exception& error) {
            archiveFailure = QStringLiteral("Протокол не сохранён в архив: %1").arg(rtl::MessageOf(error));
            return {};
        }
    };
    // The row takes its protocol number, and the report printed with it is archived, in one
    // transaction. A database another program is writing to is waited for as a post waits,
    // and then the user may try again: the row is never dropped for a lock alone.
    QString journalFailure;
    for (;;) {
        try {
            entry.code = db->Append(entry, [&](const Entry& written) {
                entry.protocol = written.protocol;
                return entry.reportFile = archive(written.protocol);
            });
            pdfPath.clear();
            break;
        } catch (const rtl::EAbort&) {
            dropPdf();
            throw;
        } catch (const rtl::ETimedOut&) {
            dropPdf();
            throw;
        } catch (const db::EDatabaseLocked& busy) {
            dropPdf();
            entry.code = 0;
            entry.protocol.clear();
            entry.reportFile.clear();
            if (db::CurrentPrompts().AskToRetry(busy.Message() + QStringLiteral("\n\nПовторить запись в журнал?")))
                continue;
            journalFailure = QStringLiteral("Испытание не записано в журнал: %1").arg(busy.Message());
            break;
        } catch (const std::exception& error) {
            dropPdf();
            if (printFailure)
                std::rethrow_exception(printFailure);
            entry.code = 0;
            entry.protocol.clear();
            entry.reportFile.clear();
            journalFailure = QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
            break;
        }
    }
    // A report the journal could not take is archived all the same, without a number.
    if (!journalFailure.isEmpty()) {
        entry.reportFile = archive(QString());
        pdfPath.clear();
    }
    QStringList failures;
    if (!archiveFailure.isEmpty())
        failures << archiveFailure;
    if (!journalFailure.isEmpty())
        failures << journalFailure;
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
        filter.number = entry.number;
        filter.from = filter.to = entry.testDate;
        // The filter's texts match loosely; the test is the same only when they are equal.
        for (const Entry& row : db.All(filter))
            if (row.voidReason.isEmpty() && row.testDate == entry.testDate && row.customer == entry.customer
                && row.kind == entry.kind && row.number == entry.number)
                same << row;
    } catch (const std::exception&) {
        // The journal that cannot be read is reported when the report is kept.
    }
    return same;
}

}  // namespace journal
