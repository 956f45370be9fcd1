#pragma once

#include "History.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

namespace history {

// What the check of the history found.
struct CheckResult {
    qint64 rowsChecked = 0;
    bool cancelled = false;
    // The first row whose hash does not follow from the row before it and its own values.
    std::optional<Row> broken;
    // Archived reports, by file name: gone from the archive, or not as archived.
    QStringList missingReports;
    QStringList changedReports;
    // Reports of journal rows archived before the history was kept: nothing to compare.
    QStringList unrecordedReports;
    // Reports of journal rows written while the history was kept whose history rows are gone:
    // the newest rows of the history removed, which the chain alone cannot show.
    QStringList reportsWithoutHistory;

    bool Intact() const
    {
        return !cancelled && !broken && missingReports.isEmpty() && changedReports.isEmpty() &&
               reportsWithoutHistory.isEmpty();
    }
};

// Called as the check goes on with the rows checked and their number; false cancels it.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The SHA-256 of the report archived for a journal record under its file name, read from
// where the archive keeps it (a folder beside a file database, the server's table); nullopt
// when the archive has no such report.
using ArchivedReportHash = std::function<std::optional<QString>(qint64 record, const QString& file)>;

// Checks the chain of the whole history, oldest row first, and every archived report against
// the SHA-256 the history keeps of it. Errors reading the database are rtl::EDatabaseError.
CheckResult CheckHistory(Sql& sql, const ArchivedReportHash& archive, const Progress& progress = {});

// The findings in Russian, one per line: the broken row, each missing or changed report,
// or that everything is intact.
QString Describe(const CheckResult& result);

// The hexadecimal SHA-256 of a file's contents; empty when it cannot be read.
QString FileSha256(const QString& path);
// The same of bytes.
QString Sha256(const QByteArray& bytes);

}  // namespace history
