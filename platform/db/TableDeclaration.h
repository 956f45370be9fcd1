#pragma once

#include "Engine.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace db {

// A column of a table the program makes itself. `type` is the file's declared type, INTEGER
// or TEXT; the server's type follows from it as the copy to a server derives it. A key column
// of type INTEGER is numbered by the engine.
struct ColumnDeclaration {
    QString name;
    QString type;
    bool key = false;
    bool notNull = false;
    QString defaultValue;  // a plain number or quoted text; empty when none
};

// An index: its name and the part of its definition from the column list on (columns or
// expressions, and a WHERE for part of the rows), which both engines read alike.
struct IndexDeclaration {
    QString name;
    QString definition;
};

// A table the program makes itself, declared once: the file's and the server's definitions
// and the column list for reading and writing all come from here.
struct TableDeclaration {
    QString name;
    QList<ColumnDeclaration> columns;
    QList<IndexDeclaration> indexes;

    // CREATE TABLE as the file takes it, and as the server takes it.
    QString FileDefinition() const;
    QString ServerDefinition() const;
    // One CREATE INDEX per index, the same for both engines.
    QStringList IndexDefinitions() const;
    // One ALTER TABLE per declared column missing from `present`, for a table made before the
    // column was declared: for the server, or the file.
    QStringList AddColumnStatements(const QStringList& present, bool server) const;
    // The columns as reading the file would describe them.
    QList<ColumnInfo> Columns() const;
};

}  // namespace db
