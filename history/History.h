#pragma once

#include "db/TableDeclaration.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace history {

// The history of changes in the program's database: every insert, edit and delete of a row
// of its tables and every voiding of a journal row, one row per field, never changed
// afterwards. Each row carries the SHA-256 of its own values chained to the row before it,
// so that a row changed, inserted or removed with another program breaks the chain there.

inline const QString kTable = QStringLiteral("История изменений");

// What a change did to its record.
inline const QString kInserted = QStringLiteral("добавление");
inline const QString kEdited = QStringLiteral("изменение");
inline const QString kDeleted = QStringLiteral("удаление");
inline const QString kVoided = QStringLiteral("аннулирование");
inline const QString kArchived = QStringLiteral("протокол");

// The history row of a journal record's archived report: its file name and its SHA-256.
inline const QString kReportFileField = QStringLiteral("Файл протокола");
inline const QString kReportHashField = QStringLiteral("SHA-256 протокола");

// The statements of a connection to the database, with `$1`, `$2`… marks, inside the
// transaction of the change being written. Errors are rtl::EDatabaseError.
class Sql {
public:
    virtual ~Sql() = default;
    virtual QList<QVariantList> Query(const QString& sql, const QVariantList& arguments = {}) = 0;
    virtual bool IsServer() const = 0;
};

// One row of the history, values as stored; `before` and `after` are null for no value.
struct Row {
    qint64 code = 0;
    QString time;  // UTC, ISO 8601 with milliseconds
    QString user;  // the operating-system user
    QString role;  // the server role, empty on a file
    QString table;
    QString record;
    QString action;
    QString field;
    QVariant before;
    QVariant after;
    QString hash;  // hexadecimal SHA-256 chained to the previous row's
};

// One change of one record: the fields it changed, with their old and new values.
struct Change {
    struct Field {
        QString name;
        QVariant before;
        QVariant after;
    };
    QString table;
    QString record;
    QString action;
    QList<Field> fields;
};

// The history table, declared once: the file's and the server's table, its indexes and the
// column list rows are read and written with all come from here.
const db::TableDeclaration& HistoryTable();

// The guards made with the table: triggers refusing any update or delete of its rows, and on a
// server the functions that append rows; each statement replaces or keeps what exists.
QStringList GuardStatements(bool server);
// Whether the database holds a table of that name.
bool TableExists(Sql& sql, const QString& table);
// Makes the table when it or one of its guards is missing; true when it made anything.
bool EnsureTable(Sql& sql);

// Writes the change's rows at the end of the chain, in the transaction under way. `ready`
// says the table is known to exist on this connection, and is set once it does.
void Write(Sql& sql, const Change& change, bool* ready);

// A stored value as the history keeps it: null stays null, numbers and bytes as their text.
QVariant ValueText(const QVariant& value);
// The SHA-256 of a row's values after the previous row's hash (empty for the first row).
QString ChainHash(const QString& previous, const Row& row);
// The user the program runs as.
QString OperatingSystemUser();
// The select list of every declared column, quoted, and a row read with it.
QString SelectList();
Row ReadRow(const QVariantList& values);

}  // namespace history
