#pragma once

#include "RowStore.h"
#include "rtl/Exception.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

namespace db {

// What a field holds, as its column declares it.
enum TFieldType { ftString, ftInteger, ftFloat, ftDate, ftBoolean, ftOther };

struct ColumnInfo {
    QString name;
    QString declaredType;
    TFieldType type = ftOther;
    int size = 0;  // declared length of a text column, 0 when none is declared
    int keyPosition = 0;  // 1-based position in the primary key, 0 when not part of it
    bool autoIncrement = false;  // the engine fills it in on insert
    bool notNull = false;
};

using RowValues = QVector<QVariant>;

// A row as read from the file. `rowid` identifies it in a table without a primary key.
struct StoredRow {
    qint64 rowid = 0;
    RowValues values;
};

struct TableData {
    QList<ColumnInfo> columns;
    std::vector<StoredRow> rows;
    // Rows of a damaged table that could not be read, and what the user is to be told of
    // them; the rows read are shown all the same.
    int unreadableRows = 0;
    QString warning;
};

// A table as read, its rows held compactly until a value is asked for.
struct TableRows {
    QList<ColumnInfo> columns;
    RowStore rows;
    // The rows in the table's order.
    std::vector<RowStore::Row> order;
    int unreadableRows = 0;
    QString warning;
};

// A change another program made: its table, and the primary key values of the row it
// wrote (texts and numbers as the notification carried them), or none when anything in the
// table may have changed.
struct ExternalChange {
    QString table;
    RowValues key;
};

// Another program holds the database so that it cannot even be read.
class EDatabaseLocked : public rtl::EDatabaseError {
public:
    using rtl::EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EDatabaseLocked"; }
};

// The database behind a connection. Values are null, qint64, double, QString or QByteArray.
// Each write is its own transaction. Update and delete find the row by its key and refuse
// it when the row no longer holds `original`'s values, so another user's change is never
// overwritten: that refusal is rtl::EChangeRefused. Other errors are rtl::EDatabaseError with
// the engine's message.
class Engine {
public:
    virtual ~Engine();

    virtual TableRows ReadRows(const QString& table) = 0;
    // The rows ReadRows reads, each as values.
    TableData ReadTable(const QString& table);
    // Returns the row as stored, with the values the engine filled in.
    virtual StoredRow Insert(const QString& table, const QList<ColumnInfo>& columns,
                             const RowValues& values) = 0;
    virtual StoredRow Update(const QString& table, const QList<ColumnInfo>& columns,
                             const StoredRow& original, const RowValues& values) = 0;
    virtual void Delete(const QString& table, const QList<ColumnInfo>& columns,
                        const StoredRow& original) = 0;

    // Live updates, for an engine shared with other programs on a server. The socket to
    // watch for other programs' changes; -1 when there is none.
    virtual int NotificationSocket() const { return -1; }
    // Reads what arrived on that socket: the changes other programs made.
    virtual QList<ExternalChange> TakeExternalChanges() { return {}; }
    // Reads the row holding these primary key values (in column order); false when there
    // is none. Only engines that report changes row by row need it.
    virtual bool ReadRowByKey(const QString& table, const QList<ColumnInfo>& columns, const RowValues& key,
                              StoredRow* row);
    // Reads `original` as the database holds it now, found as an update would find it;
    // false when it is gone.
    virtual bool ReadRowAgain(const QString& table, const QList<ColumnInfo>& columns, const StoredRow& original,
                              StoredRow* row);
    // Called by the engine when its socket goes away (connection lost: NotificationSocket()
    // is then -1) or is replaced (reconnected): whoever watches the socket must watch the
    // new one.
    std::function<void()> socketChanged;
    // After the connection was lost: starts connecting again, or carries on with an attempt
    // an earlier call started, without waiting for the server. True once connected again
    // (and when there is nothing to reconnect); false while the server stays away, which
    // throws nothing and reports nothing. Once connected, socketChanged is called and every
    // table read so far counts as changed by others, their notifications having been missed.
    virtual bool Reconnect() { return true; }
    // Whether an attempt Reconnect started still waits for the server: call it again soon.
    virtual bool Reconnecting() const { return false; }

    // What opening found out about the database. Writes are refused when the file or its
    // folder cannot be written (on a server: when it allows only reading), or when the file
    // is damaged (the text says how).
    virtual bool ReadOnlyFile() const { return false; }
    virtual QString Damage() const { return QString(); }
    // Whether the database is a file of its own, copied by BackUpTo; a server keeps its
    // data by its own means.
    virtual bool IsFile() const { return false; }
    // A consistent copy of the whole database into a new file, while others may write.
    virtual void BackUpTo(const QString& file);

    // Statements of the program's own beyond its tables, with `$1`, `$2`… marks, inside the
    // transaction under way when there is one: the rows, their values read as the tables' are.
    virtual QList<RowValues> Query(const QString& sql, const RowValues& arguments = {}) = 0;
    // Set by the installed change log once its table is known to be in this database.
    bool changeLogReady = false;

protected:
    // Hands a write to the installed change log; called by each engine inside the write's
    // transaction, after the row is written.
    void RecordChange(const QString& table, const QList<ColumnInfo>& columns, const StoredRow* before,
                      const StoredRow* after);
};

// What update and delete report when the row no longer holds the values read.
QString RowChangedByOtherMessage();
QString RowDeletedByOtherMessage();

// The field kind and text length a declared column type stands for.
TFieldType FieldTypeOfDeclared(const QString& declaredType, int* size);

}  // namespace db
