#include "ReportArchive.h"

#include "rtl/Cancel.h"
#include "rtl/Exception.h"

#include <QFile>
#include <QFileInfo>

namespace journal {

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
    try {
        entry.code = db->Append(entry);
    } catch (const std::exception& error) {
        failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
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
