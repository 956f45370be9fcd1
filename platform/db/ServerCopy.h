#pragma once

#include "Engine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

namespace db {

// One copied table: its rows counted and summed on both sides.
struct CopiedTable {
    QString name;
    qint64 rows = 0;
    QByteArray checksum;  // SHA-256 over the rows' values, hex
};

// The server's CREATE TABLE for columns as an SQLite file describes them, with their plain
// number or text defaults: a numbered key becomes an identity column.
QString ServerTableDefinition(const QString& table, const QList<ColumnInfo>& columns,
                              const QHash<QString, QString>& defaults);
// The server's type of such a column.
QString ServerColumnType(const ColumnInfo& column);

// The PostgreSQL definitions (tables, keys, indexes) for the tables of an SQLite file, with
// the same names. A numbered key becomes an identity column.
QString ServerSchemaOf(const QString& sqlitePath);

// Copies every table of an SQLite file into an empty PostgreSQL database (`conninfo` as libpq
// reads it): the definitions above, all rows in one transaction, numbering continued after
// the highest key, each text with the very bytes the file holds. Before committing, reads
// every table back in that transaction and compares it with the source, row count and
// checksum over the values (numbers by value, texts and bytes byte for byte). Throws
// rtl::EDatabaseError when the target is not empty, a text cannot be carried exactly (not
// UTF-8, or holding a zero byte: naming the table, the record's key and the field), a row is
// refused, or the copy differs; the server then keeps nothing of it.
//
// `afterTables`, when given, adds what the program needs beyond the file's tables in the same
// transaction, once the copy is checked, through the statement runner it is handed (`$1`… marks; the rows answered).
using ServerStatement = std::function<QList<RowValues>(const QString& sql, const RowValues& arguments)>;
QList<CopiedTable> CopySqliteToServer(const QString& sqlitePath, const QByteArray& conninfo,
                                      const std::function<void(const QString&)>& progress = {},
                                      const std::function<void(const ServerStatement& run)>& afterTables = {});

}  // namespace db
