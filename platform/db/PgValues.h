#pragma once

#include "Engine.h"

#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace db {

// Values between the program and libpq: bound values going out, results' texts coming in.

// Runs a statement with its values bound: each as its text, bytes in their binary form, a null
// value as null. The caller clears the result.
PGresult* PgExecParams(PGconn* conn, const QString& sql, const RowValues& arguments);

// A value of a result as the program reads it: whole numbers as qint64, real numbers as
// double, yes/no as 0 or 1, bytes as QByteArray, everything else as QString.
QVariant PgValueOf(const PGresult* result, int row, int column);

// A row of a table without a key is found by its physical place (ctid), packed into the rowid.
qint64 RowidOfCtid(const char* text);
QString CtidOfRowid(qint64 rowid);

// A table's rows as its result holds them (the first result column their places when
// `byCtid`) into `data`'s rows, its order that of the key columns given by their positions
// among the table's.
void PgTableRows(const PGresult* result, bool byCtid, const std::vector<int>& keyColumns, TableRows* data);

}  // namespace db
