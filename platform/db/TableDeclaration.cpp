/*
 * Turns a TableDeclaration into SQL text for both engines: the file's CREATE TABLE, the server's
 * CREATE TABLE, one CREATE INDEX per declared index, and ALTER TABLE statements for columns an
 * older table lacks. Columns() describes the declared columns as ColumnInfo and feeds both
 * ServerTableDefinition and ServerColumnType. FileColumnDefinition spells one column for the file
 * and is reused when a file column is added, so both paths write a column the same way.
 */
#include "TableDeclaration.h"

#include "ServerCopy.h"
#include "SqliteFile.h"

#include <QHash>

namespace db {

namespace {

// A key of type INTEGER gets AUTOINCREMENT, any other key only PRIMARY KEY; e.g. {Id, INTEGER,
// key} gives "Id" INTEGER PRIMARY KEY AUTOINCREMENT. The default is appended verbatim, so it must
// already be a valid SQL literal.
QString FileColumnDefinition(const ColumnDeclaration& c)
{
    QString line = QuoteIdentifier(c.name) + u' ' + c.type;
    if (c.key)
        line += c.type == QLatin1String("INTEGER") ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT")
                                                     : QStringLiteral(" PRIMARY KEY");
    if (c.notNull)
        line += QStringLiteral(" NOT NULL");
    if (!c.defaultValue.isEmpty())
        line += QStringLiteral(" DEFAULT ") + c.defaultValue;
    return line;
}

}  // namespace

QString TableDeclaration::FileDefinition() const
{
    QStringList lines;
    for (const ColumnDeclaration& c : columns)
        lines << FileColumnDefinition(c);
    return QStringLiteral("CREATE TABLE %1 (\n    %2\n)").arg(QuoteIdentifier(name), lines.join(QStringLiteral(",\n    ")));
}

QList<ColumnInfo> TableDeclaration::Columns() const
{
    QList<ColumnInfo> result;
    for (const ColumnDeclaration& c : columns) {
        ColumnInfo info;
        info.name = c.name;
        info.declaredType = c.type;
        // FieldTypeOfDeclared also fills info.size from the declared type.
        info.type = FieldTypeOfDeclared(c.type, &info.size);
        info.keyPosition = c.key ? 1 : 0;
        // Mirrors the AUTOINCREMENT rule in FileColumnDefinition, so the description matches the
        // file's own table.
        info.autoIncrement = c.key && c.type == QLatin1String("INTEGER");
        info.notNull = c.notNull;
        result << info;
    }
    return result;
}

QString TableDeclaration::ServerDefinition() const
{
    // Only columns with a default appear in the map, keyed by column name.
    QHash<QString, QString> defaults;
    for (const ColumnDeclaration& c : columns)
        if (!c.defaultValue.isEmpty())
            defaults.insert(c.name, c.defaultValue);
    return ServerTableDefinition(name, Columns(), defaults);
}

QStringList TableDeclaration::IndexDefinitions() const
{
    QStringList statements;
    for (const IndexDeclaration& index : indexes)
        statements << QStringLiteral("CREATE INDEX %1 ON %2 %3")
                          .arg(QuoteIdentifier(index.name), QuoteIdentifier(name), index.definition);
    return statements;
}

QStringList TableDeclaration::AddColumnStatements(const QStringList& present, bool server) const
{
    QStringList statements;
    const QList<ColumnInfo> infos = Columns();
    // infos[i] lines up with columns[i] because Columns() makes one entry per declared column, in
    // order.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnDeclaration& c = columns[i];
        // Key columns are never added this way; columns already in `present` are skipped, so
        // running this twice adds nothing.
        if (c.key || present.contains(c.name))
            continue;
        QString definition = FileColumnDefinition(c);
        if (server) {
            // The server form takes its type from the derived ColumnInfo and puts DEFAULT before
            // NOT NULL.
            definition = QuoteIdentifier(c.name) + u' ' + ServerColumnType(infos[i]);
            if (!c.defaultValue.isEmpty())
                definition += QStringLiteral(" DEFAULT ") + c.defaultValue;
            if (c.notNull)
                definition += QStringLiteral(" NOT NULL");
        }
        statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(QuoteIdentifier(name), definition);
    }
    return statements;
}

}  // namespace db
