#include "ReportArchive.h"

#include "JournalText.h"
#include "db/Engine.h"
#include "db/Prompts.h"
#include "rtl/Cancel.h"
#include "rtl/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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
    // Hidden beside its name until complete: an export cut short never stands under the name
    // a row gives.
    const QFileInfo reserved(pdfPath);
    const QString writtenPath = reserved.absolutePath() + QStringLiteral("/.") + reserved.fileName();
    try {
        exportPdf(writtenPath);
        if (QFileInfo(writtenPath).size() == 0)
            throw rtl::Exception(QStringLiteral("файл %1 остался пустым").arg(writtenPath));
        // On disk under its name before the row naming it is committed: a power cut never
        // leaves a row pointing at an empty, partial or missing file.
        SyncToDisk(writtenPath, false);
        if (::rename(QFile::encodeName(writtenPath).constData(), QFile::encodeName(pdfPath).constData()) != 0)
            throw rtl::Exception(QStringLiteral("файл %1 не удалось переименовать в %2: %3")
                                     .arg(writtenPath, pdfPath, QString::fromLocal8Bit(std::strerror(errno))));
        SyncToDisk(reserved.absolutePath(), true);
    } catch (...) {
        QFile::remove(writtenPath);
        QFile::remove(pdfPath);
        throw;
    }
    return reserved.fileName();
}

QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept,
                          const std::function<void(const QString& number)>& printNumber)
{
    const auto print = [&printNumber](const QString& number) {
        if (printNumber)
            printNumber(number);
    };
    QStringList failures;
    std::optional<Database> db;
    try {
        db.emplace(databasePath, readOnly);
    } catch (const std::exception& error) {
        print(QString());
        failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
        return failures;
    }
    // The PDF in the archive folder that no committed row names yet.
    QString pdfPath;
    const auto dropPdf = [&pdfPath] {
        if (!pdfPath.isEmpty())
            QFile::remove(pdfPath);
        pdfPath.clear();
    };
    QString archiveFailure;
    // The report that cannot take its number fails as one that cannot be filled: nothing kept.
    std::exception_ptr printFailure;
    // Prints the row's number into the report and exports it: into the archive folder beside
    // a file database, or read for the server's table. Nothing when the export failed.
    const auto archive = [&](const Entry& written) -> ArchivedReport {
        try {
            print(written.protocol);
        } catch (...) {
            printFailure = std::current_exception();
            throw;
        }
        archiveFailure.clear();
        try {
            if (!db->ArchiveOnServer()) {
                const QString name = ArchivePdf(db->ArchiveDir(), ReportBaseName(entry), exportPdf);
                pdfPath = db->ArchiveDir() + u'/' + name;
                return {name, {}};
            }
            // On a server the PDF goes into the database with its row: it is made in a folder
            // of this program's own first.
            QTemporaryDir scratch;
            if (!scratch.isValid())
                throw rtl::Exception(QStringLiteral("не удалось создать временную папку: %1").arg(scratch.errorString()));
            const QString writtenPath = scratch.filePath(ReportBaseName(entry) + QStringLiteral(".pdf"));
            exportPdf(writtenPath);
            QFile pdf(writtenPath);
            if (!pdf.open(QIODevice::ReadOnly))
                throw rtl::Exception(QStringLiteral("файл %1 не читается: %2").arg(writtenPath, pdf.errorString()));
            const QByteArray bytes = pdf.readAll();
            if (bytes.isEmpty())
                throw rtl::Exception(QStringLiteral("файл %1 остался пустым").arg(writtenPath));
            return {QFileInfo(writtenPath).fileName(), bytes};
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
    // transaction: a report and its row are kept both or neither, and a report not kept takes
    // no number. A database another program is writing to is waited for as a post waits, and
    // then the user may try again: the row is never dropped for a lock alone.
    const auto forget = [&] {
        dropPdf();
        entry.code = 0;
        entry.protocol.clear();
        entry.reportFile.clear();
        archiveFailure.clear();
    };
    for (;;) {
        try {
            entry.code = db->Append(entry, [&](const Entry& written) {
                entry.protocol = written.protocol;
                ArchivedReport report = archive(written);
                entry.reportFile = report.file;
                return report;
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
            forget();
            if (db::CurrentPrompts().AskToRetry(busy.Message() + QStringLiteral("\n\nПовторить запись в журнал?")))
                continue;
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(busy.Message());
            break;
        } catch (const std::exception& error) {
            forget();
            if (printFailure)
                std::rethrow_exception(printFailure);
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
            break;
        }
    }
    if (entry.code == 0)
        print(QString());
    if (!archiveFailure.isEmpty())
        failures.prepend(archiveFailure);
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
