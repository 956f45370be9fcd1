#pragma once

#include "History.h"

#include <QDate>
#include <QStringList>
#include <optional>

namespace history {

// What the window of the history shows. Table, record and field match exactly, the user from
// the start of the name, ignoring case; the dates (the user's calendar days) bound the time
// of the change, both included. Empty means any.
struct Filter {
    QString table;
    QString record;
    QString field;
    QString user;
    QDate from;
    QDate to;
};

qint64 Count(Sql& sql, const Filter& filter);
// Up to `limit` rows newest first, older than the row `before` when given; every row for a
// negative limit.
QList<Row> Page(Sql& sql, const Filter& filter, std::optional<qint64> before, int limit);
// The tables the history holds changes of.
QStringList Tables(Sql& sql);
// Whether the database has a history yet.
bool HasHistory(Sql& sql);

// A change's time as the user reads it: local time.
QString LocalTimeText(const QString& utc);

}  // namespace history
