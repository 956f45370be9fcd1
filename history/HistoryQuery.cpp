/*
 * Reads the history table for the window. A filter becomes a WHERE clause with numbered
 * parameters, and the count and the pages share that clause. Pages come newest first and each
 * continues below the code of the last row read. Each reader first checks that the table exists
 * and returns nothing when it does not, so a database without a history yet shows an empty list.
 */
#include "HistoryQuery.h"

#include <QDateTime>
#include <QTimeZone>

namespace history {

namespace {

// Builds the clause in order: each Add binds its value as the next parameter and turns every "$?"
// in its condition into that number, so a condition that names the value twice binds it once; a
// table then a user give " WHERE "Таблица" = $1 AND substr(lower("Пользователь"), 1, length($2)) =
// $2".
struct Where {
    QString sql;
    QVariantList arguments;

    void Add(const QString& condition, const QVariant& value)
    {
        arguments << value;
        sql += (sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
               + QString(condition).replace(QStringLiteral("$?"), u'$' + QString::number(arguments.size()));
    }
};

// The UTC time a local calendar day starts at, as stored.
QString DayStart(const QDate& day)
{
    return day.startOfDay().toUTC().toString(Qt::ISODateWithMs);
}

Where Condition(const Filter& filter)
{
    Where where;
    if (!filter.table.isEmpty())
        where.Add(QStringLiteral("\"Таблица\" = $?"), filter.table);
    // The record and field are trimmed, so spaces typed around them do not stop a match; blank
    // ones add no condition.
    if (!filter.record.trimmed().isEmpty())
        where.Add(QStringLiteral("\"Запись\" = $?"), filter.record.trimmed());
    if (!filter.field.trimmed().isEmpty())
        where.Add(QStringLiteral("lower(\"Поле\") = lower($?)"), filter.field.trimmed());
    // The user's names are the system's, in Latin letters, which lower() folds on both engines.
    if (!filter.user.trimmed().isEmpty())
        where.Add(QStringLiteral("substr(lower(\"Пользователь\"), 1, length($?)) = $?"),
                  filter.user.trimmed().toLower());
    if (filter.from.isValid())
        where.Add(QStringLiteral("\"Время\" >= $?"), DayStart(filter.from));
    // The bound is the start of the day after `to`, taken as strictly less, so the whole of `to`
    // is included: `to` of 10 March gives times before local midnight of 11 March, in UTC.
    if (filter.to.isValid())
        where.Add(QStringLiteral("\"Время\" < $?"), DayStart(filter.to.addDays(1)));
    return where;
}

}  // namespace

QString LocalTimeText(const QString& utc)
{
    return QDateTime::fromString(utc, Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

bool HasHistory(Sql& sql)
{
    return TableExists(sql, kTable);
}

qint64 Count(Sql& sql, const Filter& filter)
{
    if (!HasHistory(sql))
        return 0;
    const Where where = Condition(filter);
    return sql.Query(QStringLiteral("SELECT count(*) FROM \"История изменений\"") + where.sql, where.arguments)
        .value(0)
        .value(0)
        .toLongLong();
}

QList<Row> Page(Sql& sql, const Filter& filter, std::optional<qint64> before, int limit)
{
    if (!HasHistory(sql))
        return {};
    Where where = Condition(filter);
    // Codes fall as rows get older, so the rows below `before` continue the page that ended at it.
    if (before)
        where.Add(QStringLiteral("\"Код\" < $?"), *before);
    QString text = QStringLiteral("SELECT %1 FROM \"История изменений\"%2 ORDER BY \"Код\" DESC")
                       .arg(SelectList(), where.sql);
    // The limit is written into the text, not bound; a negative one reads every matching row.
    if (limit >= 0)
        text += QStringLiteral(" LIMIT %1").arg(limit);
    QList<Row> rows;
    for (const QVariantList& values : sql.Query(text, where.arguments))
        rows << ReadRow(values);
    return rows;
}

QStringList Tables(Sql& sql)
{
    if (!HasHistory(sql))
        return {};
    QStringList tables;
    for (const QVariantList& row :
         sql.Query(QStringLiteral("SELECT DISTINCT \"Таблица\" FROM \"История изменений\" ORDER BY 1")))
        tables << row.value(0).toString();
    return tables;
}

}  // namespace history
