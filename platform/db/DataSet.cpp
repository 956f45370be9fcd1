#include "DataSet.h"

#include "DataSource.h"
#include "rtl/Exception.h"
#include "ui/Application.h"

#include <QDebug>
#include <QHash>
#include <algorithm>
#include <exception>

namespace db {

namespace {

int RankOf(const QVariant& v)
{
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::Double:
        return 1;
    case QMetaType::QString:
        return 2;
    default:
        return 3;
    }
}

bool IsText(const QVariant& v)
{
    return !v.isNull() && v.typeId() == QMetaType::QString;
}

}  // namespace

int CompareValues(const QVariant& a, const QVariant& b)
{
    const int ra = RankOf(a);
    const int rb = RankOf(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1:
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double) {
            const qint64 x = a.toLongLong();
            const qint64 y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const double x = a.toDouble();
            const double y = b.toDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case 2: {
        const QString x = a.toString();
        const QString y = b.toString();
        if (const int c = QString::compare(x, y, Qt::CaseInsensitive))
            return c;
        return QString::compare(x, y, Qt::CaseSensitive);
    }
    default: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    }
}

TDataSet::TDataSet(ui::TComponent* owner) : ui::TComponent(owner) {}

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
    if (!streamedActive_)
        return;
    try {
        Open();
    } catch (const std::exception& e) {
        ReportLoadError(e);
    }
}

void ReportLoadError(const std::exception& error)
{
    if (ui::Application)
        ui::Application->ShowException(error);
    else
        qWarning().noquote() << rtl::MessageOf(error);
}

void TDataSet::Open()
{
    if (Active())
        return;
    TableData data = ReadData();
    columns_ = data.columns;
    for (qsizetype i = 0; i < columns_.size(); ++i)
        fields_.push_back(std::make_unique<TField>(this, int(i), columns_[i]));
    order_.reserve(data.rows.size());
    for (StoredRow& row : data.rows)
        order_.push_back(std::make_unique<Record>(std::move(row)));
    lo_ = 0;
    hi_ = int(order_.size());
    try {
        PrepareCursor();
    } catch (...) {
        fields_.clear();
        order_.clear();
        columns_.clear();
        sortFields_.clear();
        range_.reset();
        lo_ = hi_ = 0;
        throw;
    }
    state_ = dsBrowse;
    modified_ = false;
    cur_ = BaseCount() > 0 ? 0 : -1;
    DataEvent(TDataEvent::ActiveChanged);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    state_ = dsInactive;
    modified_ = false;
    cur_ = -1;
    if (!IsDestroying())
        DataEvent(TDataEvent::ActiveChanged);
    locateIndex_.clear();
    fields_.clear();
    order_.clear();
    columns_.clear();
    sortFields_.clear();
    range_.reset();
    lo_ = hi_ = 0;
}

bool TDataSet::Bof() const
{
    return !Active() || cur_ <= 0;
}

bool TDataSet::Eof() const
{
    return !Active() || cur_ < 0 || cur_ >= RecordCount() - 1;
}

int TDataSet::RecordCount() const
{
    if (!Active())
        return 0;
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

const RowValues* TDataSet::RowAt(int row) const
{
    if (!Active() || row < 0)
        return nullptr;
    if (state_ == dsInsert) {
        if (row == insertPos_)
            return &buffer_;
        if (row > insertPos_)
            --row;
    } else if (state_ == dsEdit && row == cur_) {
        return &buffer_;
    }
    if (row >= BaseCount())
        return nullptr;
    return &order_[lo_ + row]->values;
}

QVariant TDataSet::FieldValue(int fieldIndex) const
{
    return FieldValueAt(cur_, fieldIndex);
}

QVariant TDataSet::FieldValueAt(int row, int fieldIndex) const
{
    const RowValues* values = RowAt(row);
    if (!values || fieldIndex < 0 || fieldIndex >= values->size())
        return QVariant();
    return values->at(fieldIndex);
}

void TDataSet::SetFieldValue(TField* field, const QVariant& value)
{
    if (state_ != dsEdit && state_ != dsInsert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    buffer_[field->Index()] = value;
    modified_ = true;
    DataEvent(TDataEvent::RecordChanged, field);
}

bool TDataSet::LessBySort(const RowValues& a, const RowValues& b) const
{
    for (int f : sortFields_)
        if (const int c = CompareValues(a[f], b[f]))
            return c < 0;
    return false;
}

void TDataSet::Reorder()
{
    if (!sortFields_.isEmpty())
        std::stable_sort(order_.begin(), order_.end(),
                         [this](const auto& a, const auto& b) { return LessBySort(a->values, b->values); });
}

void TDataSet::UpdateRange()
{
    locateIndex_.clear();
    if (!range_) {
        lo_ = 0;
        hi_ = int(order_.size());
        return;
    }
    const RowValues& key = *range_;
    // Negative when the row's leading sort fields come before the key.
    auto compare = [this, &key](const RowValues& row) {
        for (qsizetype i = 0; i < key.size(); ++i)
            if (const int c = CompareValues(row[sortFields_[i]], key[i]))
                return c;
        return 0;
    };
    auto first = std::partition_point(order_.begin(), order_.end(),
                                      [&](const auto& r) { return compare(r->values) < 0; });
    auto last = std::partition_point(first, order_.end(),
                                     [&](const auto& r) { return compare(r->values) == 0; });
    lo_ = int(first - order_.begin());
    hi_ = int(last - order_.begin());
}

void TDataSet::SetSortFields(const QList<int>& fieldIndexes)
{
    sortFields_ = fieldIndexes;
    Reorder();
    UpdateRange();
}

void TDataSet::SetRange(const std::optional<RowValues>& values)
{
    Q_ASSERT(!values || values->size() <= sortFields_.size());
    range_ = values;
    UpdateRange();
    cur_ = BaseCount() > 0 ? 0 : -1;
}

int TDataSet::RowOf(const Record* record) const
{
    for (int i = lo_; i < hi_; ++i)
        if (order_[i].get() == record)
            return i - lo_;
    return -1;
}

void TDataSet::PlaceRecord(std::unique_ptr<Record> record, int orderPos)
{
    if (!sortFields_.isEmpty())
        orderPos = int(std::upper_bound(order_.begin(), order_.end(), record,
                                        [this](const auto& a, const auto& b) { return LessBySort(a->values, b->values); })
                       - order_.begin());
    const Record* placed = record.get();
    order_.insert(order_.begin() + orderPos, std::move(record));
    UpdateRange();
    const int row = RowOf(placed);
    if (row >= 0)
        cur_ = row;
}

void TDataSet::Changed()
{
    if (cur_ >= RecordCount())
        cur_ = RecordCount() - 1;
    if (cur_ < 0 && RecordCount() > 0)
        cur_ = 0;
    DataEvent(TDataEvent::DataSetChanged);
}

void TDataSet::UpdateRecord()
{
    if (state_ != dsEdit && state_ != dsInsert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    DataEvent(TDataEvent::UpdateData);
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    UpdateRecord();
    if (modified_)
        Post();
    else
        Cancel();
}

int TDataSet::BrowseForMove()
{
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert)
        return -1;
    UpdateRecord();
    const int droppedAt = state_ == dsInsert && !modified_ ? insertPos_ : -1;
    if (modified_)
        Post();
    else
        Cancel();
    return droppedAt;
}

void TDataSet::MoveToRow(int row)
{
    const int count = RecordCount();
    row = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    if (row == cur_)
        return;
    cur_ = row;
    DataEvent(TDataEvent::DataSetScrolled);
}

void TDataSet::First()
{
    BrowseForMove();
    MoveToRow(0);
}

void TDataSet::Last()
{
    BrowseForMove();
    MoveToRow(RecordCount() - 1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

void TDataSet::Next()
{
    MoveBy(1);
}

int TDataSet::MoveBy(int distance)
{
    const int droppedAt = BrowseForMove();
    // A dropped new record still counts as the row the move starts from.
    int target = cur_ + distance;
    if (droppedAt >= 0)
        target = distance > 0 ? droppedAt + distance - 1 : droppedAt + distance;
    const int before = cur_;
    MoveToRow(target);
    return cur_ - before;
}

const std::vector<int>& TDataSet::LocateIndex(int fieldIndex) const
{
    auto it = locateIndex_.find(fieldIndex);
    if (it != locateIndex_.end())
        return it->second;
    std::vector<int> rows(BaseCount());
    for (int i = 0; i < BaseCount(); ++i)
        rows[i] = i;
    std::stable_sort(rows.begin(), rows.end(), [this, fieldIndex](int a, int b) {
        return CompareValues(order_[lo_ + a]->values[fieldIndex], order_[lo_ + b]->values[fieldIndex]) < 0;
    });
    return locateIndex_.emplace(fieldIndex, std::move(rows)).first->second;
}

bool TDataSet::Locate(const QString& fieldName, const QVariant& value, bool caseInsensitivePrefix)
{
    CheckActive();
    TField* field = FieldByName(fieldName);
    BrowseForMove();
    const int f = field->Index();
    auto valueAt = [this, f](int row) -> const QVariant& { return order_[lo_ + row]->values[f]; };
    int found = -1;

    if (caseInsensitivePrefix && (field->DataType() == ftString || field->DataType() == ftOther)) {
        const QString prefix = value.toString();
        const std::vector<int>& index = LocateIndex(f);
        auto it = std::partition_point(index.begin(), index.end(), [&](int row) {
            const QVariant& v = valueAt(row);
            return RankOf(v) < 2 || (IsText(v) && QString::compare(v.toString(), prefix, Qt::CaseInsensitive) < 0);
        });
        for (; it != index.end() && IsText(valueAt(*it)); ++it) {
            if (!valueAt(*it).toString().startsWith(prefix, Qt::CaseInsensitive))
                break;
            if (found < 0 || *it < found)
                found = *it;
        }
    } else if (caseInsensitivePrefix) {
        const QString prefix = value.toString();
        for (int row = 0; row < BaseCount() && found < 0; ++row)
            if (field->DisplayTextOf(valueAt(row)).startsWith(prefix, Qt::CaseInsensitive))
                found = row;
    } else {
        QVariant wanted = value;
        if (IsText(value) && field->DataType() != ftString && field->DataType() != ftOther) {
            try {
                wanted = field->ParseText(value.toString());
            } catch (const rtl::Exception&) {
                return false;
            }
        }
        const std::vector<int>& index = LocateIndex(f);
        auto it = std::partition_point(index.begin(), index.end(),
                                       [&](int row) { return CompareValues(valueAt(row), wanted) < 0; });
        if (it != index.end() && CompareValues(valueAt(*it), wanted) == 0)
            found = *it;
    }
    if (found < 0)
        return false;
    MoveToRow(found);
    return true;
}

void TDataSet::Insert()
{
    CheckActive();
    CheckBrowseMode();
    CheckCanModify();
    beforeInsert_ = cur_;
    insertPos_ = std::max(cur_, 0);
    buffer_ = RowValues(int(fields_.size()));
    InitNewRecord(buffer_);
    state_ = dsInsert;
    modified_ = false;
    cur_ = insertPos_;
    DataEvent(TDataEvent::DataSetChanged);
    DataEvent(TDataEvent::EditingChanged);
}

void TDataSet::Append()
{
    CheckActive();
    CheckBrowseMode();
    CheckCanModify();
    beforeInsert_ = cur_;
    insertPos_ = BaseCount();
    buffer_ = RowValues(int(fields_.size()));
    InitNewRecord(buffer_);
    state_ = dsInsert;
    modified_ = false;
    cur_ = insertPos_;
    DataEvent(TDataEvent::DataSetChanged);
    DataEvent(TDataEvent::EditingChanged);
}

void TDataSet::Edit()
{
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    CheckCanModify();
    if (BaseCount() == 0) {
        Append();
        return;
    }
    buffer_ = order_[lo_ + cur_]->values;
    state_ = dsEdit;
    modified_ = false;
    DataEvent(TDataEvent::EditingChanged);
}

void TDataSet::Post()
{
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    UpdateRecord();
    if (state_ == dsInsert) {
        auto record = std::make_unique<Record>(InsertRow(buffer_));
        const int pos = lo_ + std::min(insertPos_, BaseCount());
        state_ = dsBrowse;
        cur_ = insertPos_;
        PlaceRecord(std::move(record), pos);
    } else {
        Record* record = order_[lo_ + cur_].get();
        const StoredRow written = UpdateRow(*record, buffer_);
        const bool resort = !sortFields_.isEmpty() && (LessBySort(written.values, record->values)
                                                       || LessBySort(record->values, written.values));
        state_ = dsBrowse;
        if (resort) {
            const auto it = order_.begin() + lo_ + cur_;
            std::unique_ptr<Record> moved = std::move(*it);
            order_.erase(it);
            *moved = written;
            PlaceRecord(std::move(moved), 0);
        } else {
            *record = written;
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
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (state_ == dsEdit)
        Cancel();
    if (BaseCount() == 0)
        Fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    CheckCanModify();
    const auto it = order_.begin() + lo_ + cur_;
    DeleteRow(**it);
    order_.erase(it);
    UpdateRange();
    Changed();
}

QString TDataSet::KeyOf(const StoredRow& row) const
{
    QString key;
    bool hasPrimaryKey = false;
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_[i].keyPosition == 0)
            continue;
        hasPrimaryKey = true;
        const QVariant& v = row.values[i];
        const QString text = v.isNull() ? QString() : v.toString();
        key += QString::number(RankOf(v)) + u':' + QString::number(text.size()) + u':' + text;
    }
    return hasPrimaryKey ? key : QString::number(row.rowid);
}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    TableData data = ReadData();
    if (data.columns.size() != columns_.size())
        Fail(QStringLiteral("The columns of the table have changed; reopen it"));
    QHash<QString, StoredRow*> fresh;
    fresh.reserve(qsizetype(data.rows.size()));
    for (StoredRow& row : data.rows)
        fresh.insert(KeyOf(row), &row);
    const Record* current = cur_ >= 0 && cur_ < BaseCount() ? order_[lo_ + cur_].get() : nullptr;
    std::vector<std::unique_ptr<Record>> kept;
    kept.reserve(order_.size());
    for (auto& record : order_) {
        const auto found = fresh.constFind(KeyOf(*record));
        if (found == fresh.cend()) {
            if (record.get() == current)
                current = nullptr;
            continue;
        }
        record->values = (*found)->values;
        kept.push_back(std::move(record));
    }
    order_ = std::move(kept);
    Reorder();
    UpdateRange();
    const int row = current ? RowOf(current) : -1;
    if (row >= 0)
        cur_ = row;
    Changed();
}

void TDataSet::DataEvent(TDataEvent event, TField* field)
{
    if (IsDestroying())
        return;
    // Everything bound is told, even when one of them fails; the first failure is raised.
    std::exception_ptr failure;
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
