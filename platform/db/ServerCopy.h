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
// the highest key. Then reads both sides as the program reads them and compares each
// table's row count and checksum. Throws rtl::EDatabaseError when the target is not empty,
// a row is refused (nothing is kept then), or the copy differs from the source.
QList<CopiedTable> CopySqliteToServer(const QString& sqlitePath, const QByteArray& conninfo,
                                      const std::function<void(const QString&)>& progress = {});

}  // namespace db
