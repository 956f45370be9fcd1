#include "ReportArchive.h"

#include "rtl/Exception.h"

#include <QFile>
#include <QFileInfo>

namespace journal {

QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf)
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
    try {
        pdfPath = ReserveReportFile(db->ArchiveDir(), ReportBaseName(entry));
        exportPdf(pdfPath);
        if (QFileInfo(pdfPath).size() == 0)
            throw rtl::Exception(QStringLiteral("файл %1 остался пустым").arg(pdfPath));
        entry.reportFile = QFileInfo(pdfPath).fileName();
    } catch (const std::exception& error) {
        if (!pdfPath.isEmpty())
            QFile::remove(pdfPath);
        failures << QStringLiteral("Протокол не сохранён в архив: %1").arg(rtl::MessageOf(error));
    }
    try {
        db->Append(entry);
    } catch (const std::exception& error) {
        failures << QStringLiteral("Испытание не записано в журнал: %1").arg(rtl::MessageOf(error));
    }
    return failures;
}

}  // namespace journal
