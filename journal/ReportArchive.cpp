#include "ReportArchive.h"

#include "JournalText.h"
#include "db/Engine.h"
#include "db/Prompts.h"
#include "paperwork/ProtocolNumbers.h"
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

// A report printed again with the next number as often, when other programs keep theirs.
constexpr int kNumberTurns = 5;

}  // namespace

void ArchivedPdf::Drop()
{
    if (!path.isEmpty())
        QFile::remove(path);
    *this = {};
}

ArchivedPdf ExportToArchive(Database& db, const QString& baseName, const std::function<void(const QString& pdfPath)>& exportPdf)
{
    ArchivedPdf made;
    if (!db.ArchiveOnServer()) {
        const QString pdfPath = ReserveReportFile(db.ArchiveDir(), baseName);
        // Hidden beside its name until complete: an export cut short never stands under the
        // name a row gives.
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
        made.file = reserved.fileName();
        made.path = pdfPath;
        return made;
    }
    // On a server the PDF goes into the database with what names it: it is made in a folder
    // of this program's own first.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw rtl::Exception(QStringLiteral("не удалось создать временную папку: %1").arg(scratch.errorString()));
    const QString writtenPath = scratch.filePath(FileBaseName(baseName) + QStringLiteral(".pdf"));
    exportPdf(writtenPath);
    QFile pdf(writtenPath);
    if (!pdf.open(QIODevice::ReadOnly))
        throw rtl::Exception(QStringLiteral("файл %1 не читается: %2").arg(writtenPath, pdf.errorString()));
    made.pdf = pdf.readAll();
    if (made.pdf.isEmpty())
        throw rtl::Exception(QStringLiteral("файл %1 остался пустым").arg(writtenPath));
    made.file = QFileInfo(writtenPath).fileName();
    return made;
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
    // The report is printed with the number it takes unless another protocol is kept first,
    // and exported, while nothing is written: other programs write meanwhile. The row then
    // takes that number, or the report is printed and exported again with the next one.
    ArchivedPdf pdf;
    QString printed;
    QString archiveFailure;
    bool made = false;
    const auto given = [&] {
        pdf.Drop();
        archiveFailure.clear();
    };
    for (int turn = 1;; ++turn) {
        if (!made) {
            try {
                printed = entry.protocol.isEmpty() && entry.testDate.isValid()
                              ? db->NextProtocolNumber(entry.testDate.year())
                              : entry.protocol;
            } catch (const std::exception& error) {
                failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
                break;
            }
            // The report that cannot take its number fails as one that cannot be filled.
            print(printed);
            try {
                pdf = ExportToArchive(*db, ReportBaseName(entry), exportPdf);
            } catch (const rtl::EAbort&) {
                throw;
            } catch (const rtl::ETimedOut&) {
                throw;
            } catch (const std::exception& error) {
                // Kept without its PDF: the row is still written.
                archiveFailure = QStringLiteral("Протокол не сохранён в архив: %1").arg(rtl::MessageOf(error));
            }
            made = true;
        }
        entry.reportFile = pdf.file;
        try {
            entry.code = db->Append(entry, pdf.pdf, entry.protocol.isEmpty() ? printed : QString());
            entry.protocol = printed;
            break;
        } catch (const paperwork::EProtocolNumberTaken& taken) {
            given();
            made = false;
            // Each turn lost is a protocol another program kept; one that loses every turn
            // is written by the user again.
            if (turn < kNumberTurns)
                continue;
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(taken.Message());
            break;
        } catch (const db::EDatabaseLocked& busy) {
            // A database another program is writing to is waited for as a post waits, and
            // then the user may try again: the row is never dropped for a lock alone.
            if (db::CurrentPrompts().AskToRetry(busy.Message() + QStringLiteral("\n\nПовторить запись в журнал?")))
                continue;
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(busy.Message());
            break;
        } catch (const std::exception& error) {
            failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
            break;
        }
    }
    // A report and its row are kept both or neither; a report not kept takes no number.
    if (entry.code == 0) {
        given();
        entry.reportFile.clear();
        entry.protocol.clear();
        print(QString());
    }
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
