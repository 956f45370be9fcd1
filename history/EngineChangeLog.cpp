#include "EngineChangeLog.h"

#include "History.h"

namespace history {

namespace {

class EngineSql : public Sql {
public:
    explicit EngineSql(db::Engine& engine) : engine_(engine) {}
    QList<QVariantList> Query(const QString& sql, const QVariantList& arguments) override
    {
        return engine_.Query(sql, arguments);
    }
    bool IsServer() const override { return !engine_.IsFile(); }

private:
    db::Engine& engine_;
};

// The record's key as the history names it: its key fields' values, or the row's number in
// a table without a key.
QString RecordKey(const QList<db::ColumnInfo>& columns, const db::StoredRow& row)
{
    QStringList parts;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].keyPosition > 0)
            parts << ValueText(row.values.value(i)).toString();
    return parts.isEmpty() ? QStringLiteral("rowid %1").arg(row.rowid) : parts.join(QStringLiteral(", "));
}

bool SameStored(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && ValueText(a) == ValueText(b);
}

}  // namespace

void EngineChangeLog::Record(db::Engine& engine, const db::RowChange& change)
{
    Change written;
    written.table = change.table;
    const db::StoredRow& row = change.after ? *change.after : *change.before;
    written.record = RecordKey(change.columns, row);
    written.action = !change.before ? kInserted : !change.after ? kDeleted : kEdited;
    // An insert and a delete keep every value of the record; an edit the fields it changed.
    for (qsizetype i = 0; i < change.columns.size(); ++i) {
        const QVariant before = change.before ? change.before->values.value(i) : QVariant();
        const QVariant after = change.after ? change.after->values.value(i) : QVariant();
        if (written.action == kEdited && SameStored(before, after))
            continue;
        written.fields.append({change.columns[i].name, before, after});
    }
    EngineSql sql(engine);
    Write(sql, written, &engine.changeLogReady);
}

std::unique_ptr<Sql> SqlOf(db::Engine& engine)
{
    return std::make_unique<EngineSql>(engine);
}

void KeepHistoryOfChanges()
{
    db::InstallChangeLog(std::make_shared<EngineChangeLog>());
}

}  // namespace history
