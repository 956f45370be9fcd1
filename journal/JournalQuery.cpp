// The journal's rows as its windows ask for them: the filters, the counts and the pages, and
// the items falling due.
#include "JournalConnection.h"
#include "JournalDatabase.h"
#include "JournalTable.h"
#include "JournalText.h"
#include "db/SqliteFile.h"
#include "paperwork/ProtocolNumbers.h"

#include <QVariant>
#include <algorithm>

namespace journal {

namespace {

QVariant DateValue(const QDate& date)
{
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant();
}

// The smallest text greater than every text that starts with `prefix`.
QString PrefixEnd(const QString& prefix)
{
    return prefix + QChar(0xDBFF) + QChar(0xDFFF);
}

}  // namespace

struct Database::Where {
    QString sql;  // " WHERE …" or empty
    QVariantList binds;
};

QStringList Database::Distinct(const QString& column)
{
    // A skip scan over the column's index: one step per distinct value, not per row.
    const QString c = db::QuoteIdentifier(column);
    const QString sql = QStringLiteral("WITH RECURSIVE d(v) AS (SELECT (SELECT min(%1) FROM \"Журнал\") "
                                       "UNION ALL SELECT (SELECT min(%1) FROM \"Журнал\" WHERE %1 > v) FROM d "
                                       "WHERE v IS NOT NULL) SELECT v FROM d WHERE v IS NOT NULL")
                            .arg(c);
    QStringList values;
    for (const QVariantList& row : conn_->Query(sql))
        values << row[0].toString();
    return values;
}

QStringList Database::Customers()
{
    Ready();
    return Values(QStringLiteral("Заказчик"));
}

QStringList Database::Kinds()
{
    Ready();
    return Values(QStringLiteral("Средство"));
}

QStringList Database::Values(const QString& column)
{
    std::optional<QStringList>& values = column == QStringLiteral("Заказчик") ? customers_ : kinds_;
    if (!values)
        values = Distinct(column);
    return *values;
}

QStringList Database::Matching(const QString& column, const QString& text)
{
    const QStringList all = Values(column);
    const QString wanted = Folded(text);
    QStringList found;
    for (const QString& value : all)
        if (Folded(value).contains(wanted))
            found << value;
    return found;
}

QList<Database::Term> Database::Condition(const Filter& filter, Route route)
{
    QList<Term> terms;
    // A unary plus keeps SQLite from using a column's index for that term; the server plans
    // by its own statistics.
    const QString other = route == Route::ByDate ? IndexHint() : QString();
    const auto marks = [](qsizetype n) { return QStringList(n, QStringLiteral("?")).join(u','); };
    // Text filters match the distinct values in memory; the rows are then found by index.
    const auto among = [&](const QString& column, const QString& text) {
        if (Folded(text).isEmpty())
            return;
        const QStringList all = Values(column);
        const QStringList values = Matching(column, text);
        if (values.isEmpty()) {
            terms << Term{QStringLiteral("FALSE"), {}, {}};
            return;
        }
        Term term{QStringLiteral("%1%2 IN (%3)").arg(other, db::QuoteIdentifier(column), marks(values.size())), {}, {}};
        for (const QString& v : values)
            term.binds << v;
        // Most values match: the rows that do not are fewer to count.
        if (values.size() * 2 > all.size()) {
            Term complement{QStringLiteral("%1 IS NULL").arg(db::QuoteIdentifier(column)), {}, {}};
            QVariantList rest;
            for (const QString& v : all)
                if (!values.contains(v))
                    rest << v;
            if (!rest.isEmpty())
                complement.sql = QStringLiteral("(%1 IS NULL OR %1 IN (%2))").arg(db::QuoteIdentifier(column), marks(rest.size()));
            complement.binds = rest;
            term.complement = std::make_shared<Term>(complement);
        }
        terms << term;
    };
    among(QStringLiteral("Заказчик"), filter.customer);
    among(QStringLiteral("Средство"), filter.kind);
    const QString number = filter.number.trimmed();
    // A range of the index in SQLite's binary order; the server's collation may order
    // texts by language, where only an explicit prefix test is exact.
    if (!number.isEmpty() && conn_->IsServer())
        terms << Term{QStringLiteral("starts_with(\"№\", ?)"), {number}, {}};
    else if (!number.isEmpty())
        terms << Term{QStringLiteral("%1\"№\" >= ? AND %1\"№\" < ?").arg(other), {number, PrefixEnd(number)}, {}};
    // Either protocol number of the row, from the start typed.
    const QString protocol = paperwork::ProtocolPrefix(filter.protocol);
    if (!protocol.isEmpty() && conn_->IsServer())
        terms << Term{QStringLiteral("(starts_with(\"Номер протокола\", ?) OR starts_with(\"Протокол партии\", ?))"),
                      {protocol, protocol}, {}};
    else if (!protocol.isEmpty())
        terms << Term{QStringLiteral("(%1\"Номер протокола\" >= ? AND %1\"Номер протокола\" < ? OR "
                                     "%1\"Протокол партии\" >= ? AND %1\"Протокол партии\" < ?)")
                          .arg(other),
                      {protocol, PrefixEnd(protocol), protocol, PrefixEnd(protocol)}, {}};
    const QString date = route == Route::ByOthers && !terms.isEmpty() ? IndexHint() : QString();
    // A day that cannot be read is empty: before every date, so within no bounds.
    if (filter.from.isValid())
        terms << Term{date + DayExpression() + QStringLiteral(" >= ?"), {DateValue(filter.from)}, {}};
    if (filter.to.isValid())
        terms << Term{date + DayExpression() + QStringLiteral(" <= ?"), {DateValue(filter.to)}, {}};
    return terms;
}

Database::Where Database::Join(const QList<Term>& terms)
{
    Where where;
    QStringList parts;
    for (const Term& t : terms) {
        parts << t.sql;
        where.binds += t.binds;
    }
    if (!parts.isEmpty())
        where.sql = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return where;
}

qint64 Database::CountTerms(const QList<Term>& terms)
{
    // A term most rows meet is counted as all rows less those that miss it.
    for (int i = 0; i < terms.size(); ++i)
        if (terms[i].complement) {
            QList<Term> without = terms;
            without.removeAt(i);
            QList<Term> missing = without;
            missing << *terms[i].complement;
            return CountTerms(without) - CountTerms(missing);
        }
    const Where where = Join(terms);
    return Number(QStringLiteral("SELECT count(*) FROM \"Журнал\"") + where.sql, where.binds);
}

qint64 Database::Count(const Filter& filter)
{
    Ready();
    // Counted through the narrowest filter's index rather than through a wide date range.
    return CountTerms(Condition(filter, Route::ByOthers));
}

QList<Entry> Database::Select(const Filter& filter, const Span& span, Route route)
{
    Ready();
    const QList<Term> terms = Condition(filter, route);
    Where where = Join(terms);
    // Found by two or more other filters, the rows are found through the index that serves
    // them together and then sorted; one filter's own index is already in date order.
    // The protocol numbers' indexes are not in date order.
    const int others = !filter.customer.trimmed().isEmpty() + !filter.kind.trimmed().isEmpty()
                       + !filter.number.trimmed().isEmpty() + 2 * !paperwork::ProtocolPrefix(filter.protocol).isEmpty();
    const QString date = route == Route::ByOthers && others > 1 ? IndexHint() : QString();
    const QString day = DayExpression();
    QString sql = QStringLiteral("SELECT %1, %2 FROM \"Журнал\"").arg(EntryColumnList(absent_), day) + where.sql;
    if (span.from) {
        sql += (where.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
               + QStringLiteral("(%1%2, %1\"Код\") %3 (?, ?)").arg(date, day, span.newer ? QStringLiteral(">") : QStringLiteral("<"));
        where.binds << span.from->testDate << span.from->code;
    }
    const QString order = span.newer ? QStringLiteral("ASC") : QStringLiteral("DESC");
    sql += QStringLiteral(" ORDER BY %1%2 %3, %1\"Код\" %3").arg(date, day, order);
    if (span.limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        where.binds << qint64(span.limit) << span.skip;
    }
    QList<Entry> rows;
    for (const QVariantList& row : conn_->Query(sql, where.binds)) {
        rows << EntryOf(row);
        rows.last().sortDay = row.last().toString();
    }
    // Read from the other end, the rows are put newest first.
    if (span.newer)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

Database::Route Database::RouteFor(int limit, qint64 count)
{
    // Walking the date index newest first reads about limit * rows / count rows to fill a
    // page; finding the rows by the other filters reads and sorts all `count` of them.
    const qint64 rows = Number(QStringLiteral("SELECT max(\"Код\") FROM \"Журнал\""));
    const bool byDate = count > 0 && double(count) * double(count) > double(std::max(limit, 1)) * double(rows);
    return byDate ? Route::ByDate : Route::ByOthers;
}

QList<Entry> Database::Page(const Filter& filter, const std::optional<PageKey>& after, int limit, qint64 count)
{
    return Select(filter, {after, false, 0, limit}, RouteFor(limit, count));
}

QList<Entry> Database::PageBefore(const Filter& filter, const PageKey& before, int limit, qint64 count)
{
    return Select(filter, {before, true, 0, limit}, RouteFor(limit, count));
}

QList<Entry> Database::PageAt(const Filter& filter, qint64 first, int limit, qint64 count)
{
    // Counted from the nearer end: the oldest rows are as quick to reach as the newest.
    const Route route = RouteFor(limit, count);
    if (first <= count - first - limit)
        return Select(filter, {std::nullopt, false, first, limit}, route);
    const qint64 fromEnd = count - first - limit;
    return Select(filter, {std::nullopt, true, std::max<qint64>(0, fromEnd), int(limit + std::min<qint64>(0, fromEnd))},
                  route);
}

QList<Entry> Database::All(const Filter& filter)
{
    return Select(filter, {std::nullopt, false, 0, -1}, Route::Any);
}

QList<DueItem> Database::SelectDue(const QString& customer, const std::optional<DueItem>& after, qint64 skip, int limit)
{
    Ready();
    QVariantList binds;
    QString sql = QStringLiteral("SELECT \"Код\", \"Заказчик\", \"Средство\", \"№\", \"Дата испытания\", "
                                 "\"Дата следующего испытания\", \"Брак\", \"Порядок\" FROM \"Сроки испытаний\" "
                                 "WHERE TRUE");
    if (!DueCustomers(customer, sql, binds))
        return {};
    if (after) {
        sql += QStringLiteral(" AND (\"Порядок\", \"Код\") > (?, ?)");
        binds << after->order << after->code;
    }
    sql += QStringLiteral(" ORDER BY \"Порядок\", \"Код\"");
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << qint64(limit) << skip;
    }
    QList<DueItem> items;
    for (const QVariantList& row : conn_->Query(sql, binds)) {
        DueItem item;
        item.code = row[0].toLongLong();
        item.customer = row[1].toString();
        item.kind = row[2].toString();
        item.number = row[3].toString();
        item.lastTestText = row[4].toString();
        item.lastTest = ReadDate(item.lastTestText);
        item.nextTestText = row[5].toString();
        item.nextTest = ReadDate(item.nextTestText);
        item.rejected = row[6].toLongLong() != 0;
        item.order = row[7].toLongLong();
        items << item;
    }
    return items;
}

bool Database::DueCustomers(const QString& customer, QString& sql, QVariantList& binds)
{
    if (Folded(customer).isEmpty())
        return true;
    const QStringList values = Matching(QStringLiteral("Заказчик"), customer);
    if (values.isEmpty())
        return false;
    sql += QStringLiteral(" AND \"Заказчик\" IN (%1)").arg(QStringList(values.size(), QStringLiteral("?")).join(u','));
    for (const QString& v : values)
        binds << v;
    return true;
}

qint64 Database::DueCount(const QString& customer)
{
    Ready();
    QString sql = QStringLiteral("SELECT count(*) FROM \"Сроки испытаний\" WHERE TRUE");
    QVariantList binds;
    if (!DueCustomers(customer, sql, binds))
        return 0;
    return Number(sql, binds);
}

QList<DueItem> Database::DuePage(const QString& customer, const std::optional<DueItem>& after, int limit)
{
    return SelectDue(customer, after, 0, limit);
}

QList<DueItem> Database::DuePageAt(const QString& customer, qint64 first, int limit)
{
    return SelectDue(customer, std::nullopt, first, limit);
}

QList<DueItem> Database::AllDue(const QString& customer)
{
    return SelectDue(customer, std::nullopt, 0, -1);
}

}  // namespace journal
