/*
 * Stores table rows compactly. Chunks hands out pieces of memory from growing chunks. RowStore
 * lays rows out in blocks of 256, and each block holds its cells, optional rowids and kind bytes
 * in one Chunks piece. A Filler writes values read from an engine straight into those cells. Texts
 * and blobs written by a Filler are length-prefixed copies kept in a Chunks that the filler adds
 * to the store, and each column's Pool shares equal texts. Values given through Set are separate
 * new[] copies marked Owned and deleted when the row is cleared. A row must exist (Add or Resize)
 * before a Filler starts on it.
 */
#include "RowStore.h"

#include "Engine.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace db {

namespace {

// Bytes are kept behind their length: one byte below 255, else 255 and eight bytes.
size_t LengthSize(qsizetype size)
{
    // A size up to 254 takes one prefix byte; 255 and above take a marker byte plus an eight-byte
    // length, so a 300-byte text occupies 309 bytes.
    return size < 255 ? 1 : 9;
}

void WriteLength(char* at, qsizetype size)
{
    if (size < 255) {
        *at = char(quint8(size));
    } else {
        *at = char(0xff);
        const qint64 length = size;
        // The length is copied with memcpy because it sits right after a one-byte marker and need
        // not be aligned.
        std::memcpy(at + 1, &length, sizeof length);
    }
}

QByteArrayView ReadBytes(const char* at)
{
    const quint8 first = quint8(*at);
    // The first byte alone tells which of the two layouts WriteLength used.
    if (first < 255)
        return QByteArrayView(at + 1, first);
    qint64 length;
    std::memcpy(&length, at + 1, sizeof length);
    return QByteArrayView(at + 9, length);
}

// A text or blob cell holds the address of its bytes as a plain 64-bit integer; CellOf does the
// reverse.
const char* PointerOf(quint64 cell)
{
    return reinterpret_cast<const char*>(quintptr(cell));
}

// A quick hash of a short text, a word at a time.
size_t HashOf(const char* bytes, qsizetype size)
{
    quint64 h = 0x9e3779b97f4a7c15ull ^ quint64(size);
    // Whole eight-byte words are mixed in first; the remaining 0 to 7 bytes are gathered into a
    // zero-padded tail word.
    for (; size >= 8; bytes += 8, size -= 8) {
        quint64 word;
        std::memcpy(&word, bytes, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    quint64 tail = 0;
    std::memcpy(&tail, bytes, size_t(size));
    h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
    return size_t(h ^ (h >> 29));
}

quint64 CellOf(const char* pointer)
{
    return quint64(quintptr(pointer));
}

}  // namespace

Chunks::~Chunks()
{
    // Chunks of at least 2 MiB came from mmap and the others from malloc, so each is returned the
    // way it was obtained.
    for (const Chunk& chunk : chunks_) {
        if (chunk.mapped)
            munmap(chunk.memory, chunk.size);
        else
            std::free(chunk.memory);
    }
}

char* Chunks::NewChunk(size_t size)
{
    constexpr size_t HugePage = 2 * 1024 * 1024;
    if (size >= HugePage) {
        // Mapped on a huge page boundary, so that the pages can be huge ones.
        const size_t mapped = (size + HugePage - 1) / HugePage * HugePage;
        void* area = mmap(nullptr, mapped + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            throw std::bad_alloc();
        char* start = static_cast<char*>(area);
        char* aligned = reinterpret_cast<char*>((quintptr(start) + HugePage - 1) / HugePage * HugePage);
        // The unaligned head and the part beyond aligned + mapped are unmapped, leaving exactly
        // the aligned range; together they make up the one extra page.
        if (aligned > start)
            munmap(start, size_t(aligned - start));
        if (start + HugePage > aligned)
            munmap(aligned + mapped, size_t(start + HugePage - aligned));
        // MADV_HUGEPAGE only asks the kernel, and its result is not checked, so the chunk is used
        // the same way either way.
        madvise(aligned, mapped, MADV_HUGEPAGE);
        chunks_.push_back({aligned, mapped, true});
        return aligned;
    }
    char* memory = static_cast<char*>(std::malloc(size));
    if (!memory)
        throw std::bad_alloc();
    chunks_.push_back({memory, size, false});
    return memory;
}

char* Chunks::Take(size_t size)
{
    // Whatever is left in the current chunk is abandoned once a new chunk replaces it.
    if (size > left_) {
        // A piece much larger than the chunks so far has a chunk of its own.
        if (size > next_ / 4)
            return NewChunk(size);
        free_ = NewChunk(next_);
        left_ = next_;
        // Chunk sizes double from 64 KiB up to a cap of 4 MiB; the 2 MiB and 4 MiB ones take the
        // mmap path.
        next_ = std::min<size_t>(next_ * 2, 4 * 1024 * 1024);
    }
    char* at = free_;
    free_ += size;
    left_ -= size;
    return at;
}

const char* Chunks::AddBytes(const char* bytes, qsizetype size)
{
    // The prefix and the bytes form one piece with no padding, so later pieces in these texts
    // chunks may be unaligned. Blocks come from a separate Chunks and keep their alignment.
    char* at = Take(LengthSize(size) + size_t(size));
    WriteLength(at, size);
    // For an empty value only the one-byte zero length is written.
    if (size > 0)
        std::memcpy(at + LengthSize(size), bytes, size_t(size));
    return at;
}

// The texts of one column a filler has kept, found again by their bytes. A column whose
// texts hardly repeat stops being looked up.
class RowStore::Filler::Pool {
public:
    // Texts of up to 128 bytes get the same pointer for equal bytes while the pool is enabled;
    // longer texts are always copied anew.
    const char* Get(const char* bytes, qsizetype size, Chunks& texts)
    {
        if (!enabled_ || size > 128)
            return texts.AddBytes(bytes, size);
        // A run of equal texts (one date down a whole table) needs no hashing.
        if (last_ && ReadBytes(last_) == QByteArrayView(bytes, size))
            return last_;
        ++lookups_;
        const size_t hash = HashOf(bytes, size);
        // The table is made on the first lookup, so a column with no short texts costs nothing.
        if (slots_.empty())
            slots_.resize(1024);
        // The slot count stays a power of two (1024, then doubled by Grow), so masking the hash
        // gives the starting slot for linear probing.
        size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        // Probing stops at the first empty slot, which is where a new text goes. The table is kept
        // at most half full, so an empty slot is always found.
        for (; slots_[i].text; i = (i + 1) & mask) {
            if (slots_[i].hash == hash && ReadBytes(slots_[i].text) == QByteArrayView(bytes, size)) {
                ++hits_;
                last_ = slots_[i].text;
                return last_;
            }
        }
        // Thousands of texts found no more than once each: the rest will hardly repeat either.
        if (used_ >= 4096 && hits_ * 2 < lookups_) {
            enabled_ = false;
            last_ = nullptr;
            slots_ = {};
            return texts.AddBytes(bytes, size);
        }
        last_ = texts.AddBytes(bytes, size);
        slots_[i] = {hash, last_};
        // Growing as soon as more than half the slots are used (the 513th text in 1024 slots)
        // keeps probe chains short.
        if (++used_ * 2 > slots_.size())
            Grow();
        return last_;
    }

private:
    struct Slot {
        size_t hash = 0;
        const char* text = nullptr;
    };

    // Each used slot is reinserted by its stored hash into a table twice as large; the texts
    // themselves are neither rehashed nor copied.
    void Grow()
    {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (!s.text)
                continue;
            size_t i = s.hash & mask;
            while (slots_[i].text)
                i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
    const char* last_ = nullptr;
    qint64 lookups_ = 0;
    qint64 hits_ = 0;
    bool enabled_ = true;
};

RowStore::RowStore(int columns, bool withRowids) : columns_(columns), withRowids_(withRowids) {}

// Members start default-initialised, so the assignment's Release finds nothing to free.
RowStore::RowStore(RowStore&& other) noexcept
{
    *this = std::move(other);
}

RowStore& RowStore::operator=(RowStore&& other) noexcept
{
    if (this == &other)
        return *this;
    // Frees this store's rows, including their owned copies, before taking over the other's.
    Release();
    columns_ = std::exchange(other.columns_, 0);
    withRowids_ = std::exchange(other.withRowids_, false);
    count_ = std::exchange(other.count_, 0);
    blocks_ = std::move(other.blocks_);
    blockMemory_ = std::move(other.blockMemory_);
    free_ = std::move(other.free_);
    texts_ = std::move(other.texts_);
    owned_ = std::exchange(other.owned_, 0);
    // The other store is left with no rows, columns or memory, so its destructor frees nothing
    // that now belongs here.
    other.blocks_.clear();
    other.free_.clear();
    other.texts_.clear();
    return *this;
}

RowStore::~RowStore()
{
    Release();
}

void RowStore::Release()
{
    // Owned copies are deleted row by row only while some remain, so a store filled only by
    // Fillers skips the walk.
    for (Row row = 0; owned_ > 0 && row < count_; ++row)
        Clear(row);
    blocks_.clear();
    blockMemory_.reset();
    free_.clear();
    texts_.clear();
    count_ = 0;
}

void RowStore::AddBlock()
{
    // Kind bytes are rounded up to whole words. With 3 columns and rowids: 768 kind bytes make 96
    // words, and the block is 768 + 256 + 96 = 1120 words.
    const size_t kindWords = (size_t(RowsPerBlock) * columns_ + sizeof(quint64) - 1) / sizeof(quint64);
    const size_t words = size_t(RowsPerBlock) * columns_ + (withRowids_ ? RowsPerBlock : 0) + kindWords;
    if (!blockMemory_)
        blockMemory_ = std::make_unique<Chunks>();
    auto* block = reinterpret_cast<quint64*>(blockMemory_->Take(words * sizeof(quint64)));
    // Every value null.
    std::memset(block, 0, words * sizeof(quint64));
    blocks_.push_back(block);
}

RowStore::Row RowStore::Add()
{
    // Freed numbers are reused last-freed first; Free already cleared them, so they come back
    // null.
    if (!free_.empty()) {
        const Row row = free_.back();
        free_.pop_back();
        return row;
    }
    // A block is added whenever count_ reaches a multiple of 256; row 256, for example, starts
    // block 1.
    if (count_ % RowsPerBlock == 0)
        AddBlock();
    return count_++;
}

void RowStore::Resize(Row n)
{
    // The blocks may already cover more than n rows, and count_ never shrinks, so a smaller n
    // changes nothing.
    while (size_t(blocks_.size()) * RowsPerBlock < n)
        AddBlock();
    count_ = std::max(count_, n);
}

void RowStore::Clear(Row row)
{
    quint64* cells = CellsOf(row);
    quint8* kinds = KindsOf(row);
    for (int c = 0; c < columns_; ++c) {
        // Only copies made by Set carry the Owned bit. Pool and filler bytes belong to the texts
        // chunks and are left alone.
        if (kinds[c] & Owned) {
            delete[] PointerOf(cells[c]);
            --owned_;
        }
        kinds[c] = quint8(CellKind::Null);
        cells[c] = 0;
    }
    if (withRowids_)
        *RowidsOf(row) = 0;
}

void RowStore::Free(Row row)
{
    Clear(row);
    free_.push_back(row);
}

double RowStore::Real(Row row, int column) const
{
    double value;
    // The double's bits were put into the cell with memcpy and are read back the same way.
    std::memcpy(&value, &CellsOf(row)[column], sizeof value);
    return value;
}

QByteArrayView RowStore::Bytes(Row row, int column) const
{
    return ReadBytes(PointerOf(CellsOf(row)[column]));
}

void RowStore::SetRowid(Row row, qint64 rowid)
{
    // Without a rowid area the value is dropped, and Rowid reads 0.
    if (withRowids_)
        *RowidsOf(row) = quint64(rowid);
}

QVariant RowStore::Value(Row row, int column) const
{
    switch (Kind(row, column)) {
    case CellKind::Null:
        return QVariant();
    case CellKind::Integer:
        return QVariant(Integer(row, column));
    case CellKind::Real:
        return QVariant(Real(row, column));
    case CellKind::Text: {
        const QByteArrayView text = Bytes(row, column);
        // Texts are kept as UTF-8 and are decoded only here.
        return QVariant(QString::fromUtf8(text.data(), text.size()));
    }
    case CellKind::Bytes: {
        const QByteArrayView bytes = Bytes(row, column);
        // As the engine gives an empty blob: no bytes at all.
        return QVariant(bytes.isEmpty() ? QByteArray() : bytes.toByteArray());
    }
    }
    // A kind byte outside the enumeration falls through to a null value.
    return QVariant();
}

RowValues RowStore::Values(Row row) const
{
    RowValues values(columns_);
    for (int c = 0; c < columns_; ++c)
        values[c] = Value(row, c);
    return values;
}

StoredRow RowStore::Stored(Row row) const
{
    return StoredRow{Rowid(row), Values(row)};
}

void RowStore::Set(Row row, const StoredRow& values)
{
    // Clearing first deletes any owned copies the row held and leaves unset columns null.
    Clear(row);
    SetRowid(row, values.rowid);
    quint64* cells = CellsOf(row);
    quint8* kinds = KindsOf(row);
    auto own = [&](int c, CellKind kind, const char* bytes, qsizetype size) {
        auto* copy = new char[LengthSize(size) + size_t(size)];
        WriteLength(copy, size);
        if (size > 0)
            std::memcpy(copy + LengthSize(size), bytes, size_t(size));
        cells[c] = CellOf(copy);
        kinds[c] = quint8(kind) | Owned;
        ++owned_;
    };
    // Values beyond the store's columns are ignored, and columns with no value stay null.
    for (int c = 0; c < columns_ && c < values.values.size(); ++c) {
        const QVariant& v = values.values[c];
        if (v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Bool:
            // Bool and unsigned values are stored as integers, so Value returns them as qint64.
            cells[c] = quint64(v.toLongLong());
            kinds[c] = quint8(CellKind::Integer);
            break;
        case QMetaType::Double: {
            const double d = v.toDouble();
            std::memcpy(&cells[c], &d, sizeof d);
            kinds[c] = quint8(CellKind::Real);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            own(c, CellKind::Bytes, bytes.constData(), bytes.size());
            break;
        }
        // Every other type, QString included, is stored as the UTF-8 of its toString form.
        default: {
            const QByteArray text = v.toString().toUtf8();
            own(c, CellKind::Text, text.constData(), text.size());
        }
        }
    }
}

RowStore::Filler::Filler(RowStore& store) : store_(store)
{
    // Each filler gets its own texts Chunks, which the store keeps until it is released. Texts
    // therefore outlive the filler, and fillers working side by side never share an allocator.
    store.texts_.push_back(std::make_unique<Chunks>());
    texts_ = store.texts_.back().get();
    for (int c = 0; c < store.columns_; ++c)
        pools_.push_back(std::make_unique<Pool>());
}

RowStore::Filler::~Filler() = default;

void RowStore::Filler::Start(Row row)
{
    row_ = row;
    // The cell and kind pointers are cached so that values go straight into the block; the row
    // must already exist.
    cells_ = store_.CellsOf(row);
    kinds_ = store_.KindsOf(row);
}

void RowStore::Filler::Real(int column, double value)
{
    quint64 cell;
    std::memcpy(&cell, &value, sizeof value);
    Put(column, CellKind::Real, cell);
}

void RowStore::Filler::Text(int column, const char* utf8, qsizetype size)
{
    // Texts go through the column's pool to be shared, while blobs are always copied.
    Put(column, CellKind::Text, CellOf(pools_[size_t(column)]->Get(utf8, size, *texts_)));
}

void RowStore::Filler::Bytes(int column, const char* bytes, qsizetype size)
{
    Put(column, CellKind::Bytes, CellOf(texts_->AddBytes(bytes, size)));
}

}  // namespace db
