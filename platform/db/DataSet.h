#pragma once

#include "Engine.h"
#include "Field.h"
#include "ui/Component.h"

#include <QList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace db {

class TDataSource;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What a data set tells the links of its data sources.
enum class TDataEvent { ActiveChanged, DataSetChanged, DataSetScrolled, RecordChanged, EditingChanged, UpdateData };

// Orders values of any kind: null, then numbers, then texts (ignoring case first, so that
// names sort as a reader expects, then by case so that only equal texts compare equal),
// then anything else.
int CompareValues(const QVariant& a, const QVariant& b);
// As CompareValues, for two rows' values of one column of a store.
int CompareStoredValues(const RowStore& rows, RowStore::Row a, RowStore::Row b, int column);

// A cursor over a client-side copy of a table's rows. It shows the rows in its order (read
// order, or sorted on key fields), or a range of them whose leading key fields equal given
// values, and has one current record. Every change of state, current record, shown rows and
// field value is passed synchronously to the links of its data sources.
class TDataSet : public ui::TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)

public:
    explicit TDataSet(ui::TComponent* owner = nullptr);
    ~TDataSet() override;

    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool value);
    void Open();
    // Closes without posting: an edit in progress is lost.
    void Close();

    TDataSetState State() const { return state_; }
    // At the first shown row, or no row shown.
    bool Bof() const;
    // At the last shown row, or no row shown.
    bool Eof() const;
    // Rows shown, a new record being inserted included.
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    // The current row among the shown ones; -1 when none.
    int RecNo() const { return state_ == dsInactive ? -1 : cur_; }
    void SetRecNo(int row) { MoveBy(row - RecNo()); }
    // Whether a value of the record being edited or inserted was changed.
    bool Modified() const { return modified_; }
    virtual bool CanModify() const;

    const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
    // Finds a field by name, ignoring case.
    TField* FindField(const QString& name) const;
    // As FindField; throws "<data set>: Field '<name>' not found".
    TField* FieldByName(const QString& name) const;

    void First();
    void Prior();
    void Next();
    void Last();
    // Moves by `distance` rows within the shown ones; returns how far it moved.
    int MoveBy(int distance);
    // Moves to the first shown row whose field equals `value` (or, when
    // `caseInsensitivePrefix`, whose text starts with it ignoring case). False and no move
    // when there is none.
    bool Locate(const QString& fieldName, const QVariant& value, bool caseInsensitivePrefix = false);

    // Starts a new record before the current one / after the last one.
    void Insert();
    void Append();
    // Puts the current record into editing; on a cursor that shows no row, appends instead.
    void Edit();
    // Stores pending control texts, then writes the record to the file at once.
    void Post();
    void Cancel();
    void Delete();
    // The way out of a write refused because another user changed or deleted the row: drops
    // this record's changes and reads the rows again, so the row shows as it is stored now.
    void DropChange();
    // Brings to browsing and reads the current values of the rows it holds from the file.
    // Rows added elsewhere are brought in only with `withNewRows`; rows deleted elsewhere go.
    void Refresh(bool withNewRows = false);
    // Stores pending control texts; posts a changed record, drops an unchanged one.
    void CheckBrowseMode();
    // Asks the links to store their pending texts into the fields.
    void UpdateRecord();

    // The value of a field in the current record (the edit buffer while editing) and in
    // any shown row; null where there is none.
    QVariant FieldValue(int fieldIndex) const;
    QVariant FieldValueAt(int row, int fieldIndex) const;
    void SetFieldValue(TField* field, const QVariant& value);

    const QList<TDataSource*>& DataSources() const { return sources_; }

    void Loaded() override;

protected:
    // The table as the file holds it now.
    virtual TableRows ReadData() = 0;
    virtual StoredRow InsertRow(const RowValues& values) = 0;
    virtual StoredRow UpdateRow(const StoredRow& original, const RowValues& values) = 0;
    virtual void DeleteRow(const StoredRow& original) = 0;
    // Called after the rows are read, before the data set shows them.
    virtual void PrepareCursor() {}
    // Fills in a new record's values; the record still counts as unchanged.
    virtual void InitNewRecord(RowValues& values) { Q_UNUSED(values); }
    [[noreturn]] void Fail(const QString& message) const;
    void CheckActive() const;
    void CheckCanModify() const;

    // Sorts the rows, stably, on these fields.
    void SetSortFields(const QList<int>& fieldIndexes);
    const QList<int>& SortFields() const { return sortFields_; }
    // Shows only the rows whose leading sort fields equal `values` (all rows for nullopt),
    // and moves to the first.
    void SetRange(const std::optional<RowValues>& values);
    // The current row as it was read or last written; nullopt without one or on a new record.
    std::optional<StoredRow> CurrentStored() const;
    // A new record nothing was typed into yet: it stays new when the shown rows change.
    bool UntouchedNewRecord();
    // After the range changed under an untouched new record: the record starts again before
    // the first row shown, its values filled in afresh.
    void RestartNewRecord();

    void DataEvent(TDataEvent event, TField* field = nullptr);
    // Before the current record, the shown rows or (with a field) that field's value change:
    // every link may refuse, a detail that cannot leave editing among them, and the change
    // then does not happen.
    void BeforeChange(TField* field = nullptr);

    // Brings one row in browsing to what the file holds now: `key` gives its primary key
    // values in column order, `row` the row as read, nullopt when it is gone. Keeps the
    // current record where it still is.
    void MergeRow(const RowValues& key, std::optional<StoredRow> row);

private:
    friend class TDataSource;

    // A row of the table, by its number in the store.
    using Record = RowStore::Row;

    int BaseCount() const { return hi_ - lo_; }
    bool LessBySort(const RowValues& a, const RowValues& b) const;
    bool LessBySort(Record a, Record b) const;
    void Reorder();
    bool ReorderByGroups();
    void UpdateRange();
    // Where the record now is among the shown rows; -1 when not shown.
    int RowOf(Record record) const;
    // Places a record written by a post and makes it current when it is shown.
    void PlaceRecord(Record record, int orderPos);
    Record NewRecord(const StoredRow& row);
    // Brings to browsing before a move; returns where a dropped new record stood, else -1.
    int BrowseForMove();
    void MoveToRow(int row);
    // Starts a new record before the current one or after the last one.
    void StartNewRecord(bool atEnd);
    // Runs a write to the file; when it is refused for another user's change, the error
    // carries DropChange as its way out.
    template <typename Write>
    auto OfferingWayOut(Write write);
    void Changed();
    const std::vector<int>& LocateIndex(int fieldIndex) const;
    // What tells a row of `rows` from the others: its primary key values, else its rowid.
    QByteArray KeyOf(const RowStore& rows, Record record) const;

    TDataSetState state_ = dsInactive;
    bool streamedActive_ = false;
    QList<ColumnInfo> columns_;
    std::vector<std::unique_ptr<TField>> fields_;
    // The rows of the table; a deleted row's number is reused by the next new one.
    RowStore rows_;
    // Every row of the table, in the cursor's order; the shown ones are [lo_, hi_).
    std::vector<Record> order_;
    int lo_ = 0;
    int hi_ = 0;
    QList<int> sortFields_;
    std::optional<RowValues> range_;
    int cur_ = -1;
    RowValues buffer_;
    int insertPos_ = 0;
    int beforeInsert_ = -1;
    bool modified_ = false;
    // For each searched field, the shown rows sorted on its value: built on the first
    // search after the rows change.
    mutable std::map<int, std::vector<int>> locateIndex_;
    QList<TDataSource*> sources_;
};

}  // namespace db
