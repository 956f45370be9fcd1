/*
 * Builds a protocol for one customer's batch of journal rows and keeps it. MakeBatch drops voided
 * rows, checks that one customer remains and orders the rows. BatchTemplateData and
 * BatchFileBaseName turn that Batch into template fields, table rows and a file name.
 * KeepBatchProtocol takes a number and lets the caller print and archive the protocol with it,
 * then writes the number, the history and the registration in one transaction; it retries with a
 * fresh number when another program took that one. BatchProtocolFileToOpen later finds the
 * archived PDF by number, either in the archive folder or from the server's table.
 */
#include "BatchProtocol.h"

#include "ProtocolNumbers.h"
#include "history/History.h"
#include "history/HistoryCheck.h"
#include "journal/JournalConnection.h"
#include "journal/JournalModel.h"
#include "rtl/Exception.h"

#include <QDateTime>
#include <algorithm>

namespace paperwork {

namespace {

// A protocol printed again with the next number as often, when other programs keep theirs.
constexpr int kNumberTurns = 5;

// Printed in the reject column of a rejected item's row.
const QString kRejectMark = QStringLiteral("БРАК");
// The field name the history records for the journal's batch protocol column when
// KeepBatchProtocol writes the number into it.
const QString kBatchColumn = QStringLiteral("Протокол партии");

// A customer's name as a person reads it: blanks, letter case and "ё" make no difference.
QString Comparable(const QString& name)
{
    // Trims, collapses inner runs of blanks, case-folds and maps ё to е, so «ЁЖ  стан» and «ёж
    // стан» both give «еж стан».
    return name.simplified().toCaseFolded().replace(QChar(u'ё'), QChar(u'е'));
}

QString Marks(qsizetype n)
{
    // One placeholder per bound value of an IN list: 3 gives "?,?,?".
    return QStringList(n, QStringLiteral("?")).join(u',');
}

// The journal rows by their codes, a bounded number of values to a statement.
template <typename F>
void InChunks(const QList<qint64>& codes, const F& each)
{
    // 1200 codes run as chunks of 500, 500 and 200; an empty list runs nothing, so `each` never
    // gets an empty IN list.
    constexpr qsizetype kChunk = 500;
    for (qsizetype from = 0; from < codes.size(); from += kChunk) {
        QVariantList binds;
        for (qsizetype i = from; i < std::min(codes.size(), from + kChunk); ++i)
            binds << codes[i];
        each(binds);
    }
}

// Made by the first protocol kept, on a file or by a program that may make tables on a server.
void EnsureTables(history::Sql& sql, bool archive)
{
    // The protocol table is always checked, the archive table only when `archive` is set; a table
    // already there is left untouched, so repeated calls create nothing twice.
    for (const db::TableDeclaration* table : {&BatchProtocolTable(), &BatchArchiveTable()})
        if ((table == &BatchProtocolTable() || archive) && !history::TableExists(sql, table->name))
            sql.Query(sql.IsServer() ? table->ServerDefinition() : table->FileDefinition());
}

}  // namespace

Batch MakeBatch(const QList<journal::Entry>& chosen)
{
    Batch batch;
    QStringList customers;
    QStringList comparable;
    for (const journal::Entry& e : chosen) {
        // A voided row is only counted, so the error below can tell a choice where every row was
        // voided from an empty choice.
        if (!e.voidReason.isEmpty()) {
            ++batch.voidedLeftOut;
            continue;
        }
        batch.items << e;
        // Customers are told apart by Comparable; the first spelling met of each is kept,
        // simplified, only for the message.
        if (!comparable.contains(Comparable(e.customer))) {
            comparable << Comparable(e.customer);
            customers << e.customer.simplified();
        }
    }
    if (batch.items.isEmpty())
        throw rtl::Exception(batch.voidedLeftOut > 0
                                 ? QStringLiteral("Все выбранные записи аннулированы: протокол партии не из чего составить")
                                 : QStringLiteral("Выберите записи журнала для протокола партии"));
    if (customers.size() > 1) {
        QStringList named;
        // At most five names are listed; a sixth or later customer adds the trailing words
        // instead.
        for (const QString& c : customers.mid(0, 5))
            named << QStringLiteral("«%1»").arg(c);
        if (customers.size() > 5)
            named << QStringLiteral("и другие");
        throw rtl::Exception(QStringLiteral("В протокол партии входят записи одного заказчика, а выбраны записи "
                                            "разных заказчиков: %1. Выберите записи одного заказчика")
                                 .arg(named.join(QStringLiteral(", "))));
    }
    // Taken before sorting, so this is the first valid row's spelling exactly as written.
    batch.customer = batch.items.first().customer;
    // Stable, by test date and then by journal code, so later code can take the first and last
    // items as the earliest and latest tests.
    std::stable_sort(batch.items.begin(), batch.items.end(), [](const journal::Entry& a, const journal::Entry& b) {
        return a.testDate != b.testDate ? a.testDate < b.testDate : a.code < b.code;
    });
    return batch;
}

TemplateData BatchTemplateData(const Batch& batch, const QDate& made)
{
    TemplateData data;
    // Needs a non-empty batch, as MakeBatch guarantees; because the rows are sorted, one date
    // prints when every test fell on one day, else a range.
    const QDate first = batch.items.first().testDate;
    const QDate last = batch.items.last().testDate;
    QStringList testers;
    qsizetype rejected = 0;
    qint64 pieces = 0;
    bool counted = true;
    for (const journal::Entry& e : batch.items) {
        // Each tester appears once, trimmed, in the order first met; blank testers are skipped.
        if (!e.tester.trimmed().isEmpty() && !testers.contains(e.tester.trimmed()))
            testers << e.tester.trimmed();
        rejected += e.rejected;
        bool number = false;
        // Any quantity that is not a whole number, an empty one included, blanks the total: "2"
        // and "3" give 5, but "2" and "" give nothing.
        pieces += e.quantity.trimmed().toLongLong(&number);
        counted = counted && number;
    }
    data.fields = {
        {QStringLiteral("Заказчик"), batch.customer},
        {QStringLiteral("Дата испытания"),
         first == last ? journal::ShortDate(first)
                       : QStringLiteral("%1 – %2").arg(journal::ShortDate(first), journal::ShortDate(last))},
        {QStringLiteral("Дата протокола"), journal::ShortDate(made)},
        {QStringLiteral("Испытание провел"), testers.join(QStringLiteral(", "))},
        {QStringLiteral("Всего изделий"), QString::number(batch.items.size())},
        {QStringLiteral("Годных"), QString::number(batch.items.size() - rejected)},
        {QStringLiteral("Забраковано"), QString::number(rejected)},
        {QStringLiteral("Всего штук"), counted ? QString::number(pieces) : QString()},
    };
    // One tag per column, in the same order in which each row below fills its cells.
    data.rowTags = {QStringLiteral("п/п"),
                    QStringLiteral("Средство"),
                    QStringLiteral("№"),
                    QStringLiteral("Количество"),
                    QStringLiteral("Изолирующая часть"),
                    QStringLiteral("Время изолирующей части"),
                    QStringLiteral("Рабочая часть"),
                    QStringLiteral("Время рабочей части"),
                    QStringLiteral("Порог зажигания"),
                    QStringLiteral("Ток утечки"),
                    QStringLiteral("Специальные требования"),
                    QStringLiteral("Заключение"),
                    QStringLiteral("Брак"),
                    QStringLiteral("Дата следующего испытания"),
                    QStringLiteral("Дата испытания изделия"),
                    QStringLiteral("Протокол изделия")};
    // Rows are numbered from 1 in the batch's sorted order; a rejected row prints the reject mark
    // and a dash in place of its next date.
    int n = 0;
    for (const journal::Entry& e : batch.items)
        data.rows << QStringList{QString::number(++n),
                                 e.kind,
                                 e.number,
                                 e.quantity,
                                 e.insulatingValue,
                                 e.insulatingTime,
                                 e.workingValue,
                                 e.workingTime,
                                 e.ignitionThreshold,
                                 e.leakageCurrent,
                                 e.specialRequirements,
                                 e.conclusion,
                                 e.rejected ? kRejectMark : QString(),
                                 e.rejected ? QStringLiteral("—") : journal::ShortDate(e.nextTestDate),
                                 journal::ShortDate(e.testDate),
                                 e.protocol};
    return data;
}

QString BatchFileBaseName(const Batch& batch, const QString& number)
{
    // Named as the reports are, from the latest test on: what a file name cannot hold goes.
    journal::Entry named;
    // Uses the latest test date, and puts the customer's name and the number where an entry's kind
    // and number would go.
    named.testDate = batch.items.last().testDate;
    named.kind = QStringLiteral("Протокол партии %1").arg(batch.customer);
    named.number = number;
    return journal::ReportBaseName(named);
}

KeptBatch KeepBatchProtocol(journal::Database& db, const Batch& batch,
                            const std::function<journal::ArchivedPdf(const QString& number)>& make)
{
    // The journal codes that will carry the number; they are checked and updated in chunks inside
    // the transaction.
    QList<qint64> codes;
    for (const journal::Entry& e : batch.items)
        codes << e.code;
    // The number belongs to the year of the latest test.
    const int year = batch.items.last().testDate.year();
    const bool server = db.ArchiveOnServer();
    KeptBatch kept;
    const journal::ArchiveKeeping keeping(db);
    journal::ArchivedPdf pdf;
    // Each turn takes a number, has `make` print and export with it outside any transaction, then
    // tries to commit; there are at most kNumberTurns turns.
    for (int turn = 1;; ++turn) {
        // Printed and exported while nothing is written: other programs write meanwhile.
        kept.number = db.NextProtocolNumber(year);
        pdf = make(kept.number);
        try {
            db.WriteTogether([&](journal::Connection& connection, history::Sql& sql) {
                // The batch column's current value per code, read only from rows not voided; these
                // are the old values for the history.
                QHash<qint64, QVariant> before;
                InChunks(codes, [&](const QVariantList& binds) {
                    for (const QVariantList& row : connection.Query(
                             QStringLiteral("SELECT \"Код\", \"Протокол партии\" FROM \"Журнал\" WHERE \"Код\" IN (%1) "
                                            "AND \"Причина аннулирования\" IS NULL")
                                 .arg(Marks(binds.size())),
                             binds))
                        before.insert(row[0].toLongLong(), row[1]);
                });
                // Fewer rows than codes means some were voided or deleted after being chosen;
                // throwing here rolls back, and the catch-all below removes the PDF.
                if (before.size() != codes.size())
                    throw rtl::Exception(QStringLiteral("Записи журнала изменены другой программой: часть из них "
                                                        "аннулирована или удалена. Протокол партии не составлен; "
                                                        "выберите записи снова"));
                bool numbers = false;
                // A number already taken throws EProtocolNumberTaken, which the first catch below
                // turns into another turn.
                TakeProtocolNumber(sql, year, &numbers, kept.number);
                InChunks(codes, [&](const QVariantList& binds) {
                    // The number is bound first, then the chunk's codes for the placeholders.
                    connection.Exec(QStringLiteral("UPDATE \"Журнал\" SET \"Протокол партии\" = ? WHERE \"Код\" IN (%1)")
                                        .arg(Marks(binds.size())),
                                    QVariantList{kept.number} + binds);
                });
                // One flag shared by every history::Write in this transaction.
                bool historyReady = false;
                for (const qint64 code : codes)
                    history::Write(sql, {journal::kTable, QString::number(code), history::kEdited,
                                         {{kBatchColumn, before.value(code), kept.number}}},
                                   &historyReady);
                // The archive table is needed only when the PDF's bytes go to the server.
                EnsureTables(sql, server && !pdf.file.isEmpty());
                const QString writtenAt = QDateTime::currentDateTime().toString(Qt::ISODate);
                // NULL in the register when nothing was archived; BatchProtocolFileToOpen reads an
                // empty name as no copy.
                const QVariant file = pdf.file.isEmpty() ? QVariant() : QVariant(pdf.file);
                // The register keeps the earliest test date, while the year and the file name use
                // the latest.
                const QVariant date = batch.items.first().testDate.toString(Qt::ISODate);
                connection.Exec(QStringLiteral("INSERT INTO \"Протоколы партий\" (\"Номер\", \"Заказчик\", "
                                               "\"Дата испытания\", \"Записей\", \"Файл\", \"Записано\") "
                                               "VALUES (?, ?, ?, ?, ?, ?)"),
                                {kept.number, batch.customer, date, qint64(codes.size()), file, writtenAt});
                // On a server the PDF's bytes are stored in the archive table; with a file
                // database the PDF stays a file in the archive folder.
                if (server && !pdf.file.isEmpty())
                    connection.Exec(QStringLiteral("INSERT INTO \"Архив протоколов партий\" (\"Номер\", \"Протокол\") "
                                                   "VALUES (?, ?)"),
                                    {kept.number, pdf.pdf});
                const QString table = BatchProtocolTable().name;
                history::Write(sql, {table, kept.number, history::kInserted,
                                     {{QStringLiteral("Заказчик"), {}, batch.customer},
                                      {QStringLiteral("Дата испытания"), {}, date},
                                      {QStringLiteral("Записей"), {}, qint64(codes.size())},
                                      {QStringLiteral("Записано"), {}, writtenAt}}},
                               &historyReady);
                // The archived protocol's hash is kept where it cannot be changed unseen.
                if (!pdf.file.isEmpty())
                    history::Write(sql, {table, kept.number, history::kArchived,
                                         {{history::kReportFileField, {}, pdf.file},
                                          {history::kReportHashField, {},
                                           server ? history::Sha256(pdf.pdf) : history::FileSha256(pdf.path)}}},
                                   &historyReady);
            });
            // Reached only once the transaction has committed.
            kept.file = pdf.file;
            return kept;
        } catch (const EProtocolNumberTaken&) {
            // The PDF printed with the lost number is removed before the next turn prints a new
            // one.
            pdf.Drop();
            // Each turn lost is a protocol another program kept.
            if (turn == kNumberTurns)
                throw;
        } catch (...) {
            // Any other failure of the transaction removes the PDF and passes the error on.
            pdf.Drop();
            throw;
        }
    }
}

QString BatchProtocolFileToOpen(journal::Database& db, const QString& number)
{
    history::Sql& sql = db.HistorySql();
    const QList<QVariantList> rows =
        history::TableExists(sql, kBatchProtocolTable)
            ? sql.Query(QStringLiteral("SELECT \"Файл\" FROM \"Протоколы партий\" WHERE \"Номер\" = $1"), {number})
            : QList<QVariantList>();
    // A missing table, a missing row and a NULL file name all give an empty name and the same
    // error.
    const QString file = rows.value(0).value(0).toString();
    if (file.isEmpty())
        throw rtl::Exception(QStringLiteral("У протокола партии № %1 нет копии в архиве").arg(number));
    // A file database keeps the PDF in its archive folder, so only the path is returned.
    if (!db.ArchiveOnServer())
        return journal::ArchivedReportPath(db.ArchiveDir(), file);
    const QList<QVariantList> pdf =
        history::TableExists(sql, kBatchArchiveTable)
            ? sql.Query(QStringLiteral("SELECT \"Протокол\" FROM \"Архив протоколов партий\" WHERE \"Номер\" = $1"),
                        {number})
            : QList<QVariantList>();
    if (pdf.isEmpty())
        throw rtl::Exception(QStringLiteral("Протокола «%1» нет в архиве на сервере").arg(file));
    // The server's bytes are written out as a copy named after the protocol number, with the
    // archived file name passed along.
    return journal::OpenedCopy(QStringLiteral("партия ") + journal::FileBaseName(number), file,
                               pdf[0].value(0).toByteArray());
}

}  // namespace paperwork
