/*
 * Orders, limits and moves through the cursor's rows. Values are compared through SortKey, which
 * ranks nulls before numbers before texts before anything else, and compares texts case-folded
 * first and exactly second. Reorder sorts order_ stably on sortFields_, taking a grouping shortcut
 * for a single column of texts; UpdateRange then finds the block [lo_, hi_) whose leading sort
 * fields equal range_, which needs order_ sorted on those fields. Moves first go through
 * BrowseForMove, which posts or drops an edit, then MoveToRow clamps the row and tells the links.
 * Locate searches per-field indexes cached in locateIndex_, and KeyOf makes the byte key that
 * Refresh matches rows by.
 */
#include "DataSet.h"

#include <QHash>
#include <algorithm>
#include <cmath>

// The cursor's rows in order: comparing values, sorting, the range a master link leaves
// visible, moving and locating, and a row's key. Editing the rows is in DataSet.cpp.

namespace db {

namespace {

int RankOf(const QVariant& v)
{
    // An invalid variant ranks as null; bools count as numbers, and any type not listed, bytes
    // among them, ranks last.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return 0;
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
    return v.typeId() == QMetaType::QString;
}

const QString& TextOf(const QVariant& v)
{
    // Only for QString variants: reads the held text without conversion.
    return *static_cast<const QString*>(v.constData());
}

// The text with the case of each character folded, one character for one, as the order
// ignoring case compares texts. Several times quicker than QString::toCaseFolded on the
// Cyrillic texts of the tables, which matters when a detail of many kinds is sorted.
QString FoldedCase(const QString& text)
{
    auto fold = [](char32_t c) -> char32_t {
        // Below 0x80 only 'A' to 'Z' change, by adding 0x20; other characters go through
        // QChar::toCaseFolded.
        if (c < 0x80)
            return c >= u'A' && c <= u'Z' ? c + 0x20 : c;
        return QChar::toCaseFolded(c);
    };
    const qsizetype n = text.size();
    const QChar* chars = text.constData();
    qsizetype i = 0;
    // Finds the first character folding would change; when there is none, the text itself is
    // returned without a copy.
    while (i < n && !chars[i].isSurrogate() && fold(chars[i].unicode()) == chars[i].unicode())
        ++i;
    if (i == n)
        return text;
    QString folded = text;
    QChar* out = folded.data();
    for (; i < n; ++i) {
        // A surrogate pair is folded as one code point and written back as a pair; a lone
        // surrogate is left alone.
        if (out[i].isHighSurrogate() && i + 1 < n && out[i + 1].isLowSurrogate()) {
            const char32_t f = fold(QChar::surrogateToUcs4(out[i], out[i + 1]));
            out[i] = QChar(QChar::highSurrogate(f));
            out[i + 1] = QChar(QChar::lowSurrogate(f));
            ++i;
        } else if (!out[i].isSurrogate()) {
            const char32_t f = fold(out[i].unicode());
            // A character whose folded form lies above 0xFFFF is kept as it is, so one character
            // stays one unit.
            if (f <= 0xFFFF)
                out[i] = QChar(char16_t(f));
        }
    }
    return folded;
}

// A value made ready for many comparisons: texts are compared case-folded first.
struct SortKey {
    explicit SortKey(const QVariant& v) : rank(RankOf(v))
    {
        if (rank == 1) {
            // Int, LongLong and Bool are held as integers, Double as a double.
            integral = v.typeId() != QMetaType::Double;
            if (integral)
                i = v.toLongLong();
            else
                d = v.toDouble();
        } else if (rank == 2) {
            text = TextOf(v);
            folded = FoldedCase(text);
        } else if (rank == 3) {
            bytes = v.toByteArray();
        }
    }
    // Reads a store cell directly; text is decoded from the store's UTF-8 bytes.
    SortKey(const RowStore& rows, RowStore::Row row, int column)
    {
        switch (rows.Kind(row, column)) {
        case CellKind::Null:
            rank = 0;
            break;
        case CellKind::Integer:
            rank = 1;
            i = rows.Integer(row, column);
            break;
        case CellKind::Real:
            rank = 1;
            integral = false;
            d = rows.Real(row, column);
            break;
        case CellKind::Text: {
            rank = 2;
            const QByteArrayView utf8 = rows.Bytes(row, column);
            text = QString::fromUtf8(utf8.data(), utf8.size());
            folded = FoldedCase(text);
            break;
        }
        case CellKind::Bytes:
            rank = 3;
            bytes = rows.Bytes(row, column).toByteArray();
            break;
        }
    }
    int rank = 0;
    bool integral = true;
    qint64 i = 0;
    double d = 0;
    QString text;
    QString folded;
    QByteArray bytes;
};

template <typename T>
int Order(const T& x, const T& y)
{
    // Uses only operator<: -1, 0 or 1.
    return x < y ? -1 : (y < x ? 1 : 0);
}

int CompareKeys(const SortKey& a, const SortKey& b)
{
    // Rank decides first: a null sorts before 0, a number before any text.
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
    case 0:
        return 0;
    case 1:
        if (a.integral && b.integral)
            return Order(a.i, b.i);
        // Two integers compare exactly; a mixed pair compares as doubles: 2 against 2.5 gives 2.0
        // < 2.5, so -1.
        return Order(a.integral ? double(a.i) : a.d, b.integral ? double(b.i) : b.d);
    case 2:
        // Folded texts first, so "apple" comes before "Banana"; only equal folded texts fall
        // through to the exact order, where "ABC" comes before "abc" as 'A' is 0x41 and 'a' is
        // 0x61.
        if (const int c = a.folded.compare(b.folded))
            return c < 0 ? -1 : 1;
        return Order(a.text, b.text);
    default:
        return Order(a.bytes, b.bytes);
    }
}

// Group numbers by the address of a text's one copy, in open addressing: looked up once per
// row of a large table.
class GroupOfCopy {
public:
    // The group of `copy`, or -1.
    int Find(const char* copy) const
    {
        // The slot count is a power of two (64, then doubling), so masking with size - 1 wraps the
        // probe. A null copy marks an empty slot.
        if (slots_.empty())
            return -1;
        for (size_t i = SlotOf(copy);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].copy == copy)
                return slots_[i].group;
            if (!slots_[i].copy)
                return -1;
        }
    }
    void Insert(const char* copy, int group)
    {
        // Grows before the table gets over half full: with 64 slots, the insert with 32 in use
        // grows to 128. An empty slot therefore always remains, which ends every Find.
        if ((used_ + 1) * 2 > slots_.size())
            Grow();
        size_t i = SlotOf(copy);
        while (slots_[i].copy)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = {copy, group};
        ++used_;
    }

private:
    struct Slot {
        const char* copy = nullptr;
        int group = 0;
    };
    size_t SlotOf(const char* copy) const
    {
        return size_t((quintptr(copy) * 0x9e3779b97f4a7c15ull) >> 20) & (slots_.size() - 1);
    }
    void Grow()
    {
        // Grows to at least 64 slots, doubling, and inserts the old entries again.
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, slots_.size() * 2)));
        used_ = 0;
        for (const Slot& slot : old)
            if (slot.copy)
                Insert(slot.copy, slot.group);
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace

int CompareValues(const QVariant& a, const QVariant& b)
{
    return CompareKeys(SortKey(a), SortKey(b));
}

int CompareStoredValues(const RowStore& rows, RowStore::Row a, RowStore::Row b, int column)
{
    // Two integer cells compare without building SortKeys.
    if (rows.Kind(a, column) == CellKind::Integer && rows.Kind(b, column) == CellKind::Integer)
        return Order(rows.Integer(a, column), rows.Integer(b, column));
    return CompareKeys(SortKey(rows, a, column), SortKey(rows, b, column));
}

bool TDataSet::LessBySort(const RowValues& a, const RowValues& b) const
{
    // The first sort field that differs decides; rows equal on all give false, so stable sorts
    // keep them in order and upper_bound places after them.
    for (int f : sortFields_)
        if (const int c = CompareValues(a[f], b[f]))
            return c < 0;
    return false;
}

bool TDataSet::LessBySort(Record a, Record b) const
{
    for (int f : sortFields_)
        if (const int c = CompareStoredValues(rows_, a, b, f))
            return c < 0;
    return false;
}

bool TDataSet::ReorderByGroups()
{
    // One key field holding texts (or nulls): equal keys are gathered by hashing, only the
    // distinct keys are sorted, and the rows of a key keep their order.
    const int f = sortFields_.first();
    // Returns false as soon as a cell is neither null nor text; order_ is only replaced at the
    // end, so Reorder can fall back to the full sort.
    const size_t n = order_.size();
    // The texts the store holds for the rows, left where they are while the groups are made.
    QHash<QByteArray, int> groupOfText;
    GroupOfCopy groupOfCopy;
    std::vector<Record> firstOfGroup;
    std::vector<int> groupOfRow(n);
    int nullGroup = -1;
    for (size_t i = 0; i < n; ++i) {
        const Record record = order_[i];
        const CellKind kind = rows_.Kind(record, f);
        if (kind == CellKind::Null) {
            if (nullGroup < 0) {
                nullGroup = int(firstOfGroup.size());
                firstOfGroup.push_back(record);
            }
            groupOfRow[i] = nullGroup;
        } else if (kind == CellKind::Text) {
            // A text repeated down a column is held once: its address finds the group
            // without hashing the text.
            const QByteArrayView text = rows_.Bytes(record, f);
            // The address finds a text already seen at this copy; equal bytes at another address
            // are found by content in groupOfText, and that address is recorded too.
            int group = groupOfCopy.Find(text.data());
            if (group < 0) {
                const QByteArray raw = QByteArray::fromRawData(text.data(), text.size());
                auto it = groupOfText.constFind(raw);
                if (it == groupOfText.cend()) {
                    it = groupOfText.insert(raw, int(firstOfGroup.size()));
                    firstOfGroup.push_back(record);
                }
                group = it.value();
                groupOfCopy.Insert(text.data(), group);
            }
            groupOfRow[i] = group;
        } else {
            return false;
        }
    }
    const size_t groups = firstOfGroup.size();
    std::vector<SortKey> keys;
    keys.reserve(groups);
    for (const Record record : firstOfGroup)
        keys.emplace_back(rows_, record, f);
    std::vector<int> byKey(groups);
    for (size_t g = 0; g < groups; ++g)
        byKey[g] = int(g);
    std::sort(byKey.begin(), byKey.end(), [&keys](int a, int b) { return CompareKeys(keys[a], keys[b]) < 0; });
    // A counting sort: start[g + 1] counts group g's rows, and place[g] gets the running total in
    // key order. With group A of 2 rows and group B of 1, and B sorted first, place[B] is 0 and
    // place[A] is 1.
    std::vector<size_t> start(groups + 1, 0);
    for (int g : groupOfRow)
        ++start[g + 1];
    std::vector<size_t> place(groups);
    size_t next = 0;
    for (int g : byKey) {
        place[g] = next;
        next += start[g + 1];
    }
    std::vector<Record> sorted(n);
    // Rows are scattered in their old order, so rows of one key keep it.
    for (size_t i = 0; i < n; ++i)
        sorted[place[groupOfRow[i]]++] = order_[i];
    order_ = std::move(sorted);
    return true;
}

void TDataSet::Reorder()
{
    if (sortFields_.isEmpty())
        return;
    if (sortFields_.size() == 1 && ReorderByGroups())
        return;
    // Keys are made once per row, not once per comparison.
    const size_t n = order_.size();
    // keys[f][i] is sort field f of the row at order_[i]; the permutation is sorted and then
    // applied.
    std::vector<std::vector<SortKey>> keys(sortFields_.size());
    for (qsizetype f = 0; f < sortFields_.size(); ++f) {
        keys[f].reserve(n);
        for (const Record record : order_)
            keys[f].emplace_back(rows_, record, sortFields_[f]);
    }
    std::vector<size_t> permutation(n);
    for (size_t i = 0; i < n; ++i)
        permutation[i] = i;
    std::stable_sort(permutation.begin(), permutation.end(), [&keys](size_t a, size_t b) {
        for (const auto& k : keys)
            if (const int c = CompareKeys(k[a], k[b]))
                return c < 0;
        return false;
    });
    std::vector<Record> sorted;
    sorted.reserve(n);
    for (size_t i : permutation)
        sorted.push_back(order_[i]);
    order_ = std::move(sorted);
}

void TDataSet::UpdateRange()
{
    // The shown rows may change, so the locate indexes built on them go.
    locateIndex_.clear();
    if (!range_) {
        lo_ = 0;
        hi_ = int(order_.size());
        return;
    }
    std::vector<SortKey> key;
    for (const QVariant& v : *range_)
        key.emplace_back(v);
    // Negative when the row's leading sort fields come before the key.
    auto compare = [this, &key](Record record) {
        for (size_t i = 0; i < key.size(); ++i)
            if (const int c = CompareKeys(SortKey(rows_, record, sortFields_[int(i)]), key[i]))
                return c;
        return 0;
    };
    // With sorted leading keys 1, 2, 2, 3 and range {2}, lo_ becomes 1 and hi_ 3. Only as many
    // sort fields as the range has values are compared.
    auto first = std::partition_point(order_.begin(), order_.end(), [&](Record r) { return compare(r) < 0; });
    auto last = std::partition_point(first, order_.end(), [&](Record r) { return compare(r) == 0; });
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
    // Moves to the first shown row without sending an event.
    cur_ = BaseCount() > 0 ? 0 : -1;
}

int TDataSet::RowOf(Record record) const
{
    // A linear scan of the shown rows.
    for (int i = lo_; i < hi_; ++i)
        if (order_[i] == record)
            return i - lo_;
    return -1;
}

void TDataSet::PlaceRecord(Record record, int orderPos)
{
    // With sort fields, the given position is ignored and the record goes after every row equal to
    // it.
    if (!sortFields_.isEmpty())
        orderPos = int(std::upper_bound(order_.begin(), order_.end(), record,
                                        [this](Record a, Record b) { return LessBySort(a, b); })
                       - order_.begin());
    order_.insert(order_.begin() + orderPos, record);
    // The range is found again before RowOf, since the insert shifted the shown rows; a record
    // placed outside the range leaves cur_ as it was.
    UpdateRange();
    const int row = RowOf(record);
    if (row >= 0)
        cur_ = row;
}

void TDataSet::Changed()
{
    // Clamps cur_ into the shown rows, or -1 when none: cur_ 5 with 3 rows becomes 2.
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
    // Taken before Cancel, which ends dsInsert.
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
    // Clamps, so -3 becomes row 0; no event when the row is already current. BeforeChange may
    // throw, and then the move does not happen.
    row = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    if (row == cur_)
        return;
    BeforeChange();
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
    // With a new record dropped at insertPos_ 2, Next gives target 2 + 1 - 1 = 2, the row that
    // stood after it, and Prior gives 1.
    if (droppedAt >= 0)
        target = distance > 0 ? droppedAt + distance - 1 : droppedAt + distance;
    const int before = cur_;
    MoveToRow(target);
    // The distance actually moved after clamping, counted from cur_ after any edit was posted or
    // dropped.
    return cur_ - before;
}

const std::vector<int>& TDataSet::LocateIndex(int fieldIndex) const
{
    auto it = locateIndex_.find(fieldIndex);
    if (it != locateIndex_.end())
        return it->second;
    std::vector<SortKey> keys;
    keys.reserve(BaseCount());
    std::vector<int> rows(BaseCount());
    for (int i = 0; i < BaseCount(); ++i) {
        rows[i] = i;
        keys.emplace_back(rows_, order_[lo_ + i], fieldIndex);
    }
    // Shown row numbers sorted stably on the field's values, so among equal values the lowest row
    // comes first; kept until UpdateRange or a post clears locateIndex_.
    std::stable_sort(rows.begin(), rows.end(), [&keys](int a, int b) { return CompareKeys(keys[a], keys[b]) < 0; });
    return locateIndex_.emplace(fieldIndex, std::move(rows)).first->second;
}

bool TDataSet::Locate(const QString& fieldName, const QVariant& value, bool caseInsensitivePrefix)
{
    CheckActive();
    TField* field = FieldByName(fieldName);
    BrowseForMove();
    const int f = field->Index();
    auto valueAt = [this, f](int row) { return rows_.Value(order_[lo_ + row], f); };
    int found = -1;

    if (caseInsensitivePrefix && (field->DataType() == ftString || field->DataType() == ftOther)) {
        const QString prefix = FoldedCase(value.toString());
        const std::vector<int>& index = LocateIndex(f);
        // Skips nulls, numbers and texts whose folded form comes before the prefix; the index's
        // text order is by folded text first, so the matches follow in one run.
        auto it = std::partition_point(index.begin(), index.end(), [&](int row) {
            const QVariant v = valueAt(row);
            return RankOf(v) < 2 || (IsText(v) && FoldedCase(TextOf(v)) < prefix);
        });
        for (; it != index.end() && IsText(valueAt(*it)); ++it) {
            if (!FoldedCase(TextOf(valueAt(*it))).startsWith(prefix))
                break;
            // Within the run, matches are ordered by text, not by row, so the lowest row is kept.
            if (found < 0 || *it < found)
                found = *it;
        }
    } else if (caseInsensitivePrefix) {
        const QString prefix = value.toString();
        // Other field types are matched on their display text by a linear scan; the first row
        // matching wins.
        for (int row = 0; row < BaseCount() && found < 0; ++row)
            if (field->DisplayTextOf(valueAt(row)).startsWith(prefix, Qt::CaseInsensitive))
                found = row;
    } else {
        QVariant wanted = value;
        // Text looked for in a non-text field is parsed first; text that does not parse finds
        // nothing.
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
        // The stable index puts the lowest row of equal values first.
        if (it != index.end() && CompareValues(valueAt(*it), wanted) == 0)
            found = *it;
    }
    if (found < 0)
        return false;
    MoveToRow(found);
    return true;
}

QByteArray TDataSet::KeyOf(const RowStore& rows, Record record) const
{
    QByteArray key;
    // Copies the value's bytes as the machine holds them; keys are only compared with each other.
    auto append = [&key](auto value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    bool hasPrimaryKey = false;
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_[i].keyPosition == 0)
            continue;
        hasPrimaryKey = true;
        const int c = int(i);
        switch (rows.Kind(record, c)) {
        // Each key column adds a tag character before its value, so a null, a number and a text
        // never give the same key.
        case CellKind::Null:
            key.append('n');
            break;
        case CellKind::Integer:
            key.append('i');
            append(rows.Integer(record, c));
            break;
        case CellKind::Real: {
            // A whole real number is the same key as that integer.
            const double d = rows.Real(record, c);
            // 3.0 gives the same key as the integer 3; the bound keeps the cast within qint64's
            // range.
            if (std::isfinite(d) && std::abs(d) < 9.0e18 && d == double(qint64(d))) {
                key.append('i');
                append(qint64(d));
            } else {
                key.append('r');
                append(d);
            }
            break;
        }
        case CellKind::Text:
        case CellKind::Bytes: {
            const QByteArrayView bytes = rows.Bytes(record, c);
            key.append(rows.Kind(record, c) == CellKind::Text ? 't' : 'b');
            // The length goes before the bytes, so ("ab", "c") and ("a", "bc") give different
            // keys.
            append(qint64(bytes.size()));
            key.append(bytes);
            break;
        }
        }
    }
    if (!hasPrimaryKey)
        append(rows.Rowid(record));
    return key;
}

}  // namespace db
