// What the program keeps beside the journal's rows, brought up to date from the changes the
// journal's triggers note: the test day of a row whose date is not plain ISO, and each item's
// latest valid test for the list of items due.

#include "JournalConnection.h"
#include "JournalDatabase.h"
#include "JournalTable.h"
#include "JournalText.h"
#include "db/Engine.h"
#include "db/SqliteFile.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QSet>

namespace journal {

namespace {

// Past these many changes noted, reading every row once is quicker than item by item.
constexpr qint64 kRebuildAbove = 2000;
// Rows read at a time when every row is read.
constexpr int kScanPage = 20000;
// Items written with one statement.
constexpr int kWriteBatch = 200;
// Past these many changes noted, or past a page of rows read anew, taking them in is long.
constexpr qint64 kLongChanges = 1000;

constexpr qint64 kUnreadOrder = 9000000;  // past every day up to 9999
constexpr qint64 kRejectedOrder = 9000001;

// The columns a test is read with for what is kept: the row's code, its date texts and the
// item's texts, whether it was rejected and why it is void.
const QString kTestColumns = QStringLiteral(
    "\"Код\", \"Дата испытания\", \"День\", \"Заказчик\", \"Средство\", \"№\", \"Брак\", "
    "\"Дата следующего испытания\", \"Причина аннулирования\"");
enum TestColumn { AtCode, AtTestDate, AtDay, AtCustomer, AtKind, AtNumber, AtRejected, AtNextDate, AtVoidReason };

QString Text(const QVariantList& row, int column)
{
    return row.value(column).toString();
}

// Whether test `a` is later than test `b` of the same item: a day read beats one that is not,
// then the later day, then the later row.
bool Later(const QVariantList& a, const QVariantList& b)
{
    const QDate da = ReadDate(Text(a, AtTestDate));
    const QDate db = ReadDate(Text(b, AtTestDate));
    if (da.isValid() != db.isValid())
        return da.isValid();
    if (da != db)
        return da > db;
    return a[AtCode].toLongLong() > b[AtCode].toLongLong();
}

bool Valid(const QVariantList& test)
{
    return Text(test, AtVoidReason).trimmed().isEmpty();
}

// The values of a row of the items due, in the order of DueTable's columns.
QVariantList DueRow(const QString& key, const QVariantList& test)
{
    const bool rejected = test[AtRejected].toLongLong() != 0;
    return {key, test[AtCode], test[AtCustomer], test[AtKind], test[AtNumber], test[AtTestDate], qint64(rejected),
            test[AtNextDate], DueOrder(rejected, Text(test, AtNextDate))};
}

// "IN (…)" for `values`, null included when `orNull`; false when nothing can match.
QString Among(const QString& column, const QStringList& values, bool orNull, QVariantList& binds)
{
    QStringList parts;
    if (!values.isEmpty()) {
        parts << QStringLiteral("%1 IN (%2)").arg(db::QuoteIdentifier(column),
                                                  QStringList(values.size(), QStringLiteral("?")).join(u','));
        for (const QString& v : values)
            binds << v;
    }
    if (orNull)
        parts << QStringLiteral("%1 IS NULL").arg(db::QuoteIdentifier(column));
    if (parts.isEmpty())
        return QStringLiteral("FALSE");
    return u'(' + parts.join(QStringLiteral(" OR ")) + u')';
}

QStringList Spellings(const QStringList& values, const QString& text)
{
    QStringList found;
    const QString folded = Folded(text);
    for (const QString& v : values)
        if (Folded(v) == folded)
            found << v;
    return found;
}

}  // namespace

qint64 DueOrder(bool rejected, const QString& nextTestText)
{
    if (rejected)
        return kRejectedOrder;
    const QDate next = ReadDate(nextTestText);
    return next.isValid() ? next.toJulianDay() : kUnreadOrder;
}

void Database::Ready()
{
    EnsureTable();
    CatchUp();
}

bool Database::Behind()
{
    Ready();
    return Number(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM \"Изменения журнала\" LIMIT 1) AS noted")) > 0;
}

void Database::CatchUp()
{
    // Rows read from a damaged file are taken as they are.
    if (readOnly_ || catchingUp_ || DamageMet()
        || Number(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM \"Изменения журнала\" LIMIT 1) AS noted")) == 0)
        return;
    if (elsewhere_ && !conn_->IsServer() && LongCatchUp()) {
        catchingUp_ = true;
        elsewhere_();
        return;
    }
    try {
        Transaction transaction(*conn_, kTable);
        TakeChanges();
        transaction.Commit();
    } catch (const db::EDatabaseLocked&) {
        // Another program writes: it takes the changes in, or the next reading does.
    } catch (const rtl::EDatabaseError& error) {
        // Damage met by taking them in: the rows that can be read are read as they are.
        if (error.Message() != ReadOnlyMessage() && !DamageMet())
            throw;
    }
}

bool Database::LongCatchUp()
{
    const QList<QVariantList> span = conn_->Query(
        QStringLiteral("SELECT count(*), count(*) - count(\"Код\") FROM (SELECT \"Код\" FROM \"Изменения журнала\" LIMIT ?) AS noted"),
        {kRebuildAbove + 1});
    const qint64 noted = span.value(0).value(0).toLongLong();
    if (noted > kRebuildAbove || span.value(0).value(1).toLongLong() > 0)
        return Number(QStringLiteral("SELECT max(\"Код\") FROM \"Журнал\"")) > kScanPage;
    return noted > kLongChanges;
}

void Database::TakeInChanges(const std::atomic<bool>& stop)
{
    EnsureTable();
    // Written pages stay in memory until the commit, so that the window's connection reads
    // on meanwhile.
    if (!conn_->IsServer())
        conn_->Exec(QStringLiteral("PRAGMA cache_spill = OFF"));
    stop_ = &stop;
    try {
        CatchUp();
    } catch (const rtl::EAbort&) {
        // Stopped: the transaction is rolled back, the changes stay noted.
    }
    stop_ = nullptr;
}

void Database::TakeChanges()
{
    const QList<QVariantList> span = conn_->Query(
        QStringLiteral("SELECT count(*), max(\"Номер\"), count(*) - count(\"Код\") FROM \"Изменения журнала\""));
    const qint64 noted = span.value(0).value(0).toLongLong();
    if (noted == 0)
        return;
    const qint64 last = span[0][1].toLongLong();
    // New rows may bring customers and kinds not seen yet.
    customers_.reset();
    kinds_.reset();
    if (noted > kRebuildAbove || span[0][2].toLongLong() > 0) {
        Rebuild();
    } else {
        const QList<QVariantList> changes = conn_->Query(
            QStringLiteral("SELECT \"Код\", \"Заказчик\", \"Средство\", \"№\" FROM \"Изменения журнала\" WHERE \"Номер\" <= ?"),
            {last});
        QList<QVariantList> codes;
        QList<QStringList> items;
        for (const QVariantList& change : changes) {
            codes << QVariantList{change[0]};
            items << QStringList{Text(change, 1), Text(change, 2), Text(change, 3)};
        }
        QList<QVariantList> tests;
        for (qsizetype from = 0; from < codes.size(); from += kWriteBatch) {
            QVariantList binds;
            for (qsizetype i = from; i < std::min(codes.size(), from + kWriteBatch); ++i)
                binds << codes[i][0];
            tests += conn_->Query(QStringLiteral("SELECT %1 FROM \"Журнал\" WHERE \"Код\" IN (%2)")
                                      .arg(kTestColumns, QStringList(binds.size(), QStringLiteral("?")).join(u',')),
                                  binds);
        }
        KeepDays(tests);
        for (const QVariantList& test : tests)
            items << QStringList{Text(test, AtCustomer), Text(test, AtKind), Text(test, AtNumber)};
        RefreshItems(items);
    }
    conn_->Exec(QStringLiteral("DELETE FROM \"Изменения журнала\" WHERE \"Номер\" <= ?"), {last});
}

void Database::KeepDays(const QList<QVariantList>& tests)
{
    for (const QVariantList& test : tests) {
        const QString day = SortDay(Text(test, AtTestDate));
        const QVariant kept = test[AtDay];
        if (day.isNull() ? kept.isNull() : (!kept.isNull() && kept.toString() == day))
            continue;
        conn_->Exec(QStringLiteral("UPDATE \"Журнал\" SET \"День\" = ? WHERE \"Код\" = ?"),
                    {day.isNull() ? QVariant() : QVariant(day), test[AtCode]});
    }
}

void Database::RefreshItems(const QList<QStringList>& texts)
{
    // Each item once, by whichever of its spellings was seen.
    QHash<QString, QStringList> items;
    for (const QStringList& t : texts)
        items.insert(ItemKey(t[0], t[1], t[2]), t);
    const QStringList customers = Values(QStringLiteral("Заказчик"));
    const QStringList kinds = Values(QStringLiteral("Средство"));
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (stop_ && *stop_)
            throw rtl::EAbort(QString());
        const QStringList& t = it.value();
        // Every spelling of the item's texts: the customers and kinds the journal holds, then
        // the numbers written with them.
        QVariantList binds;
        QString where = Among(QStringLiteral("Заказчик"), Spellings(customers, t[0]), Folded(t[0]).isEmpty(), binds);
        where += QStringLiteral(" AND ");
        where += Among(QStringLiteral("Средство"), Spellings(kinds, t[1]), Folded(t[1]).isEmpty(), binds);
        QStringList numbers;
        for (const QVariantList& row :
             conn_->Query(QStringLiteral("SELECT DISTINCT \"№\" FROM \"Журнал\" WHERE ") + where, binds))
            if (!row[0].isNull())
                numbers << row[0].toString();
        where += QStringLiteral(" AND ");
        where += Among(QStringLiteral("№"), Spellings(numbers, t[2]), Folded(t[2]).isEmpty(), binds);
        std::optional<QVariantList> latest;
        for (const QVariantList& test :
             conn_->Query(QStringLiteral("SELECT %1 FROM \"Журнал\" WHERE %2").arg(kTestColumns, where), binds))
            if (Valid(test) && (!latest || Later(test, *latest)))
                latest = test;
        conn_->Exec(QStringLiteral("DELETE FROM \"Сроки испытаний\" WHERE \"Изделие\" = ?"), {it.key()});
        if (latest)
            WriteDueRows({DueRow(it.key(), *latest)});
    }
}

void Database::Rebuild()
{
    conn_->Exec(QStringLiteral("DELETE FROM \"Сроки испытаний\""));
    QHash<QString, QVariantList> latest;
    for (qint64 after = -1;;) {
        const QList<QVariantList> tests = conn_->Query(
            QStringLiteral("SELECT %1 FROM \"Журнал\" WHERE \"Код\" > ? ORDER BY \"Код\" LIMIT ?").arg(kTestColumns),
            {after, qint64(kScanPage)});
        if (tests.isEmpty())
            break;
        if (stop_ && *stop_)
            throw rtl::EAbort(QString());
        after = tests.last()[AtCode].toLongLong();
        KeepDays(tests);
        for (const QVariantList& test : tests) {
            if (!Valid(test))
                continue;
            const QString key = ItemKey(Text(test, AtCustomer), Text(test, AtKind), Text(test, AtNumber));
            const auto found = latest.find(key);
            if (found == latest.end())
                latest.insert(key, test);
            else if (Later(test, found.value()))
                found.value() = test;
        }
    }
    QList<QVariantList> rows;
    for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
        rows << DueRow(it.key(), it.value());
        if (rows.size() == kWriteBatch) {
            WriteDueRows(rows);
            rows.clear();
        }
    }
    WriteDueRows(rows);
}

void Database::WriteDueRows(const QList<QVariantList>& rows)
{
    if (rows.isEmpty())
        return;
    const qsizetype columns = DueTable().columns.size();
    const QString one = u'(' + QStringList(columns, QStringLiteral("?")).join(u',') + u')';
    QStringList names;
    for (const db::ColumnDeclaration& c : DueTable().columns)
        names << db::QuoteIdentifier(c.name);
    QVariantList binds;
    for (const QVariantList& row : rows)
        binds += row;
    conn_->Exec(QStringLiteral("INSERT INTO \"Сроки испытаний\" (%1) VALUES %2")
                    .arg(names.join(QStringLiteral(", ")), QStringList(rows.size(), one).join(u',')),
                binds);
}

}  // namespace journal
