/*
 * Runs the data set's life and editing over a client-side copy of a table. Open reads every row
 * through the subclass's ReadData into rows_, with order_ holding the cursor's order; the shown
 * rows are order_[lo_, hi_) and cur_ indexes into them. Insert, Append and Edit fill buffer_,
 * SetFieldValue changes it, Post writes it through InsertRow or UpdateRow and places the result,
 * and Cancel drops it. Each change first calls BeforeChange, so a data source link can refuse by
 * throwing, then DataEvent, so links see the new state. Refresh and MergeRow match held rows to
 * the storage's current rows by key.
 */
#include "DataSet.h"

#include "DataSource.h"
#include "Prompts.h"
#include "rtl/Exception.h"

#include <QHash>
#include <algorithm>
#include <exception>

namespace db {

TDataSet::TDataSet(ui::TComponent* owner) : ui::TComponent(owner) {}

// While the owner is being destroyed no event is sent, so the state is only marked inactive;
// otherwise Close tells the links. Every bound data source is then unhooked so none keeps a
// pointer to this data set.
TDataSet::~TDataSet()
{
    // Closing posts nothing: an edit in progress is lost.
    if (IsDestroying())
        state_ = dsInactive;
    else
        Close();
    for (TDataSource* source : sources_)
        source->dataSet_ = nullptr;
}

void TDataSet::Fail(const QString& message) const
{
    throw rtl::EDatabaseError(rtl::ComponentMessage(Name(), message));
}

void TDataSet::CheckActive() const
{
    if (!Active())
        Fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

bool TDataSet::CanModify() const
{
    return Active();
}

void TDataSet::CheckCanModify() const
{
    if (!CanModify())
        Fail(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::SetActive(bool value)
{
    // While loading from a window description only the wanted state is kept; Loaded opens once
    // every property is set.
    if (IsLoading()) {
        streamedActive_ = value;
        return;
    }
    if (value)
        Open();
    else
        Close();
}

void TDataSet::Loaded()
{
    // A failed open during loading is passed to ReportLoadError instead of being thrown out of
    // Loaded.
    if (!streamedActive_)
        return;
    try {
        Open();
    } catch (const std::exception& e) {
        ReportLoadError(e);
    }
}

void TDataSet::Open()
{
    if (Active())
        return;
    TableRows data = ReadData();
    // A warning from the read is reported, but the open goes on with the rows read.
    if (!data.warning.isEmpty())
        ReportLoadError(rtl::EDatabaseError(data.warning));
    columns_ = data.columns;
    // One field per column, its index being the column's position.
    for (qsizetype i = 0; i < columns_.size(); ++i)
        fields_.push_back(std::make_unique<TField>(this, int(i), columns_[i]));
    rows_ = std::move(data.rows);
    order_ = std::move(data.order);
    lo_ = 0;
    // No range yet, so every row read is shown.
    hi_ = int(order_.size());
    // PrepareCursor may throw; everything read is then dropped and state_ is still dsInactive, so
    // the data set stays closed.
    try {
        PrepareCursor();
    } catch (...) {
        fields_.clear();
        order_.clear();
        rows_ = RowStore();
        columns_.clear();
        sortFields_.clear();
        range_.reset();
        lo_ = hi_ = 0;
        throw;
    }
    state_ = dsBrowse;
    modified_ = false;
    // Starts on the first shown row, or -1 when none is shown.
    cur_ = BaseCount() > 0 ? 0 : -1;
    DataEvent(TDataEvent::ActiveChanged);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    // The event goes out while fields and rows still exist, but with the state already inactive,
    // so links read Active() as false.
    state_ = dsInactive;
    modified_ = false;
    cur_ = -1;
    if (!IsDestroying())
        DataEvent(TDataEvent::ActiveChanged);
    locateIndex_.clear();
    fields_.clear();
    order_.clear();
    rows_ = RowStore();
    columns_.clear();
    sortFields_.clear();
    range_.reset();
    lo_ = hi_ = 0;
}

TDataSet::Record TDataSet::NewRecord(const StoredRow& row)
{
    // The store hands out a row number, possibly one freed by an earlier delete, and the stored
    // row is copied into it.
    const Record record = rows_.Add();
    rows_.Set(record, row);
    return record;
}

bool TDataSet::Bof() const
{
    return !Active() || cur_ <= 0;
}

bool TDataSet::Eof() const
{
    // With 3 shown rows, cur_ 2 gives 2 >= 2, so the last row is Eof.
    return !Active() || cur_ < 0 || cur_ >= RecordCount() - 1;
}

int TDataSet::RecordCount() const
{
    if (!Active())
        return 0;
    // The new record's buffer counts as one more row: 4 shown rows in dsInsert give 5.
    return BaseCount() + (state_ == dsInsert ? 1 : 0);
}

TField* TDataSet::FindField(const QString& name) const
{
    for (const auto& f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f)
        Fail(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

QVariant TDataSet::FieldValue(int fieldIndex) const
{
    return FieldValueAt(cur_, fieldIndex);
}

QVariant TDataSet::FieldValueAt(int row, int fieldIndex) const
{
    if (!Active() || row < 0 || fieldIndex < 0 || fieldIndex >= int(fields_.size()))
        return QVariant();
    // In insert mode the buffer takes row insertPos_ and later rows shift by one: with insertPos_
    // 2, row 3 reads shown row 2.
    if (state_ == dsInsert) {
        if (row == insertPos_)
            return buffer_.value(fieldIndex);
        if (row > insertPos_)
            --row;
    } else if (state_ == dsEdit && row == cur_) {
        return buffer_.value(fieldIndex);
    }
    if (row >= BaseCount())
        return QVariant();
    // Shown row numbers are offsets from lo_ into order_.
    return rows_.Value(order_[lo_ + row], fieldIndex);
}

void TDataSet::SetFieldValue(TField* field, const QVariant& value)
{
    if (state_ != dsEdit && state_ != dsInsert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    // The field is passed so a link can refuse this field's change before the buffer is touched.
    BeforeChange(field);
    buffer_[field->Index()] = value;
    modified_ = true;
    DataEvent(TDataEvent::RecordChanged, field);
}


template <typename Write>
auto TDataSet::OfferingWayOut(Write write)
{
    try {
        // The refused exception is caught by reference and rethrown as the same object, so the
        // callback set here travels with it. The QPointer makes the callback do nothing once the
        // data set is gone.
        return write();
    } catch (rtl::EChangeRefused& refused) {
        refused.dropChange = [self = QPointer<TDataSet>(this)] {
            if (self)
                self->DropChange();
        };
        throw;
    }
}

void TDataSet::DropChange()
{
    // Cancel drops the buffer first, since Refresh needs browsing; Refresh then reads the rows
    // again.
    Cancel();
    Refresh();
}

void TDataSet::Insert()
{
    StartNewRecord(false);
}

void TDataSet::Append()
{
    StartNewRecord(true);
}

void TDataSet::StartNewRecord(bool atEnd)
{
    CheckActive();
    // Posts or drops any record already being edited before the new one starts.
    CheckBrowseMode();
    CheckCanModify();
    BeforeChange();
    // Where Cancel returns to if the new record is dropped.
    beforeInsert_ = cur_;
    // Appending goes after the last shown row; inserting goes at the current row, or row 0 when
    // none is current.
    insertPos_ = atEnd ? BaseCount() : std::max(cur_, 0);
    // One null per field, then the subclass's defaults; modified_ stays false, so the record
    // counts as untouched.
    buffer_ = RowValues(int(fields_.size()));
    InitNewRecord(buffer_);
    state_ = dsInsert;
    modified_ = false;
    cur_ = insertPos_;
    // The row count grew by one, so links hear of the changed rows as well as of editing.
    DataEvent(TDataEvent::DataSetChanged);
    DataEvent(TDataEvent::EditingChanged);
}

std::optional<StoredRow> TDataSet::CurrentStored() const
{
    if (state_ == dsInsert || cur_ < 0 || cur_ >= BaseCount())
        return std::nullopt;
    return rows_.Stored(order_[lo_ + cur_]);
}

bool TDataSet::UntouchedNewRecord()
{
    if (state_ != dsInsert)
        return false;
    // Pending control texts are stored first, so text typed but not yet stored counts as a change.
    UpdateRecord();
    return !modified_;
}

void TDataSet::RestartNewRecord()
{
    // Stays in dsInsert; only the position and the values start again.
    beforeInsert_ = cur_;
    insertPos_ = 0;
    cur_ = 0;
    buffer_ = RowValues(int(fields_.size()));
    InitNewRecord(buffer_);
}

void TDataSet::Edit()
{
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    CheckCanModify();
    // With no shown row there is nothing to edit, so a new record is appended instead.
    if (BaseCount() == 0) {
        Append();
        return;
    }
    // The buffer is a copy of the current row's values; the store is untouched until Post.
    buffer_ = rows_.Values(order_[lo_ + cur_]);
    state_ = dsEdit;
    modified_ = false;
    DataEvent(TDataEvent::EditingChanged);
}

void TDataSet::Post()
{
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    // Pending texts are stored first, then links may refuse; the state is still edit or insert at
    // that point.
    UpdateRecord();
    BeforeChange();
    if (state_ == dsInsert) {
        // The row as InsertRow returns it goes into the store; if the write throws, nothing is
        // added and the record stays in dsInsert.
        const Record record = NewRecord(OfferingWayOut([this] { return InsertRow(buffer_); }));
        // A position in order_, clamped to the end of the shown rows; with sort fields PlaceRecord
        // ignores it.
        const int pos = lo_ + std::min(insertPos_, BaseCount());
        state_ = dsBrowse;
        // PlaceRecord moves cur_ to the record's shown row, if it is shown; otherwise this value
        // stands.
        cur_ = insertPos_;
        PlaceRecord(record, pos);
    } else {
        const Record record = order_[lo_ + cur_];
        const StoredRow original = rows_.Stored(record);
        const StoredRow written = OfferingWayOut([this, &original] { return UpdateRow(original, buffer_); });
        // The record is placed again only when the written values differ from the original on some
        // sort field, in either direction.
        const bool resort = !sortFields_.isEmpty() && (LessBySort(written.values, original.values)
                                                       || LessBySort(original.values, written.values));
        state_ = dsBrowse;
        rows_.Set(record, written);
        if (resort) {
            order_.erase(order_.begin() + lo_ + cur_);
            // The position 0 is ignored: with sort fields PlaceRecord finds the place by sort.
            PlaceRecord(record, 0);
        } else {
            // The record keeps its place, but the locate indexes were built on its old values.
            locateIndex_.clear();
        }
    }
    modified_ = false;
    Changed();
    DataEvent(TDataEvent::EditingChanged);
}

void TDataSet::Cancel()
{
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    BeforeChange();
    if (state_ == dsInsert)
        cur_ = beforeInsert_;
    state_ = dsBrowse;
    modified_ = false;
    Changed();
    DataEvent(TDataEvent::EditingChanged);
}

void TDataSet::Delete()
{
    CheckActive();
    // Deleting a new record only drops it.
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    // An edit is dropped so the delete acts on the row as stored.
    if (state_ == dsEdit)
        Cancel();
    if (BaseCount() == 0)
        Fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    CheckCanModify();
    BeforeChange();
    const auto it = order_.begin() + lo_ + cur_;
    // The storage delete runs first; if it throws, the row stays in the store and in order_. Its
    // number is freed afterwards and may be reused by the next new row.
    OfferingWayOut([this, it] { DeleteRow(rows_.Stored(*it)); });
    rows_.Free(*it);
    order_.erase(it);
    UpdateRange();
    Changed();
}

void TDataSet::Refresh(bool withNewRows)
{
    CheckActive();
    CheckBrowseMode();
    BeforeChange();
    TableRows data = ReadData();
    // Only the column count is checked.
    if (data.columns.size() != columns_.size())
        Fail(QStringLiteral("Столбцы таблицы изменились; откройте её заново"));
    // The rows read take the places of those held that have the same key, in the held ones'
    // order; the held ones' numbers are left behind with their store.
    RowStore& fresh = data.rows;
    // Fresh rows by key; with two fresh rows of one key, the later one read replaces the earlier
    // in this map.
    QHash<QByteArray, Record> unclaimed;
    unclaimed.reserve(qsizetype(data.order.size()));
    for (const Record row : data.order)
        unclaimed.insert(KeyOf(fresh, row), row);
    const std::optional<Record> current =
        cur_ >= 0 && cur_ < BaseCount() ? std::optional<Record>(order_[lo_ + cur_]) : std::nullopt;
    std::optional<Record> currentNow;
    std::vector<Record> kept;
    kept.reserve(order_.size());
    std::vector<bool> taken(fresh.Count());
    // Walking the held order keeps that order; a held row with no fresh match was deleted
    // elsewhere and is left out. Erasing the match stops a second held row of the same key from
    // taking it.
    for (const Record record : order_) {
        const auto found = unclaimed.constFind(KeyOf(rows_, record));
        if (found == unclaimed.cend())
            continue;
        if (record == current)
            currentNow = *found;
        kept.push_back(*found);
        taken[*found] = true;
        unclaimed.erase(found);
    }
    // Fresh rows no held row took were added elsewhere: kept at the end, or their numbers freed.
    for (const Record row : data.order) {
        if (taken[row])
            continue;
        if (withNewRows)
            kept.push_back(row);
        else
            fresh.Free(row);
    }
    rows_ = std::move(fresh);
    order_ = std::move(kept);
    // Values may have changed the sort; the stable sort keeps the held order among equals.
    Reorder();
    UpdateRange();
    // The current record follows its row; when it is gone cur_ stays and Changed clamps it.
    const int row = currentNow ? RowOf(*currentNow) : -1;
    if (row >= 0)
        cur_ = row;
    Changed();
}

void TDataSet::MergeRow(const RowValues& key, std::optional<StoredRow> row)
{
    CheckActive();
    // Key columns are compared in column order to key[0], key[1] and so on: with columns (id key,
    // name, code key) and key {5, "A"}, id is compared to 5 and code to "A". A null key cell never
    // matches, nor does a row when the table has no key column.
    auto holdsKey = [this, &key](Record record) {
        qsizetype k = 0;
        for (qsizetype i = 0; i < columns_.size(); ++i) {
            if (columns_[i].keyPosition == 0)
                continue;
            if (k >= key.size() || rows_.Kind(record, int(i)) == CellKind::Null
                || CompareValues(rows_.Value(record, int(i)), key[k++]) != 0)
                return false;
        }
        return k > 0;
    };
    std::optional<Record> current =
        cur_ >= 0 && cur_ < BaseCount() ? std::optional<Record>(order_[lo_ + cur_]) : std::nullopt;
    // Searches every row held, not only the shown ones.
    const auto found = std::find_if(order_.begin(), order_.end(), holdsKey);
    std::optional<Record> record;
    bool placed = false;
    if (found != order_.end()) {
        const auto position = found - order_.begin();
        record = *found;
        order_.erase(found);
        if (!row) {
            // The current record is gone, so cur_ stays and Changed clamps it.
            if (record == current)
                current.reset();
            rows_.Free(*record);
            record.reset();
        } else {
            // A row whose sort fields did not change keeps its place among its equals.
            const RowValues held = rows_.Values(*record);
            // True when the row equals its old values on every sort field, or when there are no
            // sort fields, since LessBySort is then false both ways.
            const bool samePlace = !LessBySort(row->values, held) && !LessBySort(held, row->values);
            rows_.Set(*record, *row);
            if (samePlace) {
                order_.insert(order_.begin() + position, *record);
                placed = true;
            }
        }
    } else if (row) {
        record = NewRecord(*row);
        // Without sort fields a new row goes to the end; otherwise it is placed by sort below.
        if (sortFields_.isEmpty()) {
            order_.push_back(*record);
            placed = true;
        }
    }
    // upper_bound needs order_ sorted on the sort fields and puts the record after its equals.
    if (record && !placed)
        order_.insert(std::upper_bound(order_.begin(), order_.end(), *record,
                                       [this](Record a, Record b) { return LessBySort(a, b); }),
                      *record);
    UpdateRange();
    const int at = current ? RowOf(*current) : -1;
    if (at >= 0)
        cur_ = at;
    Changed();
}

void TDataSet::BeforeChange(TField* field)
{
    if (IsDestroying())
        return;
    // The list is copied because a link may unbind while being told; a throw from NotifyChanging
    // ends the loop and the change.
    const QList<TDataSource*> sources = sources_;
    for (TDataSource* source : sources)
        source->NotifyChanging(field);
}

void TDataSet::DataEvent(TDataEvent event, TField* field)
{
    if (IsDestroying())
        return;
    // Everything bound is told, even when one of them fails; the first failure is raised.
    std::exception_ptr failure;
    // Copied for the same reason as in BeforeChange.
    const QList<TDataSource*> sources = sources_;
    for (TDataSource* source : sources) {
        try {
            source->Notify(event, field);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace db
