/*
 * Verifies the history chain and the archived reports. CheckHistory reads the history in pages
 * ordered by code and recomputes each row's ChainHash from the stored hash before it, keeping the
 * first mismatch. Meanwhile it collects, per journal record, the report file name and hash that
 * the archiving rows recorded. It then walks the journal rows that name a report file, asks the
 * archive callback for each file's hash, and files each report as missing, changed, without
 * history or unrecorded. Describe turns the result into lines of Russian text.
 */
#include "HistoryCheck.h"

#include "HistoryQuery.h"

#include <QCryptographicHash>
#include <algorithm>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <limits>

namespace history {

namespace {

// Rows fetched per query: 12,000 rows take three pages of 5000, 5000 and 2000.
constexpr int kPageRows = 5000;

// A report as the history recorded it at archiving.
struct Archived {
    QString file;
    QString hash;
};

}  // namespace

QString FileSha256(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields an empty string, which no hex digest equals.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

QString Sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

CheckResult CheckHistory(Sql& sql, const ArchivedReportHash& archive, const Progress& progress)
{
    CheckResult result;
    QHash<QString, Archived> archived;  // by journal record
    if (TableExists(sql, kTable)) {
        // The total feeds only the progress callback; the loop ends on a short page, not on this
        // count.
        const qint64 total = sql.Query(QStringLiteral("SELECT count(*) FROM \"История изменений\"")).value(0).value(0).toLongLong();
        QString previous;
        // Keyset paging: each page starts after the last code seen, and the first after the lowest
        // possible value.
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            const QList<QVariantList> page =
                sql.Query(QStringLiteral("SELECT %1 FROM \"История изменений\" WHERE \"Код\" > $1 ORDER BY \"Код\" "
                                         "LIMIT %2")
                              .arg(SelectList())
                              .arg(kPageRows),
                          {after});
            for (const QVariantList& values : page) {
                const Row row = ReadRow(values);
                // Each row is checked against the stored hash of the row before it, so one altered
                // row fails alone while the rows after it still verify; only the first failure is
                // kept.
                if (!result.broken && ChainHash(previous, row) != row.hash)
                    result.broken = row;
                previous = row.hash;
                after = row.code;
                // A later archiving row for the same record overwrites the earlier file or hash,
                // so the latest one counts.
                if (row.table == QStringLiteral("Журнал") && row.action == kArchived) {
                    if (row.field == kReportFileField)
                        archived[row.record].file = row.after.toString();
                    else if (row.field == kReportHashField)
                        archived[row.record].hash = row.after.toString();
                }
            }
            result.rowsChecked += page.size();
            // A false return cancels: the partial result comes back with cancelled set, and the
            // journal is not checked.
            if (progress && !progress(result.rowsChecked, total)) {
                result.cancelled = true;
                return result;
            }
            // When the row count is an exact multiple of the page size, the loop ends only after
            // one more, empty, query.
            if (page.size() < kPageRows)
                break;
        }
    }
    if (!TableExists(sql, QStringLiteral("Журнал")))
        return result;
    const QList<QVariantList> reports = sql.Query(
        QStringLiteral("SELECT \"Код\", \"Файл протокола\" FROM \"Журнал\" WHERE \"Файл протокола\" IS NOT NULL "
                       "ORDER BY \"Код\""));
    // Journal rows are numbered in the order they are written: one after the first the
    // history recorded was written while it was kept.
    qint64 firstRecorded = std::numeric_limits<qint64>::max();
    // With no archived records, firstRecorded stays at the maximum and every report counts as
    // unrecorded. With records 120 and 130 archived it is 120: a report of record 125 missing from
    // the map is without history, and one of record 90 is unrecorded.
    for (auto it = archived.cbegin(); it != archived.cend(); ++it)
        firstRecorded = std::min(firstRecorded, it.key().toLongLong());
    for (const QVariantList& report : reports) {
        const QString record = report[0].toString();
        const QString file = report[1].toString();
        const auto found = archived.constFind(record);
        if (found == archived.constEnd()) {
            if (report[0].toLongLong() > firstRecorded)
                result.reportsWithoutHistory << file;
            else
                result.unrecordedReports << file;
            continue;
        }
        // The journal row may have been pointed at another file: the history's name counts.
        const QString name = found->file.isEmpty() ? file : found->file;
        // The callback returns no value when the file is absent from the archive, and its hash
        // otherwise.
        const std::optional<QString> hash = archive(report[0].toLongLong(), name);
        if (!hash)
            result.missingReports << name;
        else if (*hash != found->hash || name != file)
            result.changedReports << name;
    }
    return result;
}

QString Describe(const CheckResult& result)
{
    QStringList lines;
    if (result.cancelled)
        lines << QStringLiteral("Проверка прервана: проверено записей истории — %1.").arg(result.rowsChecked);
    if (result.broken) {
        const Row& row = *result.broken;
        lines << QStringLiteral("История изменений нарушена: запись истории № %1 (%2, таблица «%3», запись %4, "
                                "поле «%5») изменена, вставлена или удалена перед ней в обход программы.")
                     .arg(row.code)
                     .arg(LocalTimeText(row.time), row.table, row.record, row.field);
    }
    for (const QString& name : result.missingReports)
        lines << QStringLiteral("Протокол «%1» отсутствует в архиве.").arg(name);
    for (const QString& name : result.changedReports)
        lines << QStringLiteral("Протокол «%1» изменён после сохранения в архив.").arg(name);
    for (const QString& name : result.reportsWithoutHistory)
        lines << QStringLiteral("Протокол «%1» сохранён при ведении истории, но его записи в истории изменений "
                                "нет: последние записи истории удалены в обход программы.")
                     .arg(name);
    if (!result.unrecordedReports.isEmpty())
        lines << QStringLiteral("Протоколов, сохранённых до ведения истории и потому не проверенных: %1.")
                     .arg(result.unrecordedReports.size());
    // The success line goes before every other line, such as the count of unrecorded reports.
    if (result.Intact())
        lines.prepend(QStringLiteral("История изменений цела: проверено записей — %1, все протоколы архива на месте "
                                     "и не изменены.")
                          .arg(result.rowsChecked));
    return lines.join(u'\n');
}

}  // namespace history
