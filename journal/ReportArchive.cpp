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
    QString pdfPath;     // the archived report's name, reserved before it is made
    QString writtenPath; // where the office writes it: never the archived name itself
    QByteArray report;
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
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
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
