#pragma once

#include <QByteArrayView>
#include <QVariant>
#include <QVector>
#include <cstring>
#include <memory>
#include <vector>

namespace db {

struct StoredRow;
using RowValues = QVector<QVariant>;

// What a stored value is. Values become QVariants only when asked for: whole numbers as
// qint64, real numbers as double, texts as QString, bytes as QByteArray, null as QVariant().
enum class CellKind : quint8 { Null, Integer, Real, Text, Bytes };

// Memory handed out in pieces from chunks that never move, each chunk twice the one before up
// to a few megabytes: a large table takes few chunks, and those large enough are mapped in
// huge pages, as each first touch of a small page costs more than filling it. Nothing is given
// back before the whole goes.
class Chunks {
public:
    Chunks() = default;
    Chunks(const Chunks&) = delete;
    Chunks& operator=(const Chunks&) = delete;
    ~Chunks();

    // `size` bytes, not cleared, right after the piece taken before when they fit: pieces
    // all of a multiple of eight bytes stay aligned for any number.
    char* Take(size_t size);
    // Where a copy of the bytes now lies (its length first).
    const char* AddBytes(const char* bytes, qsizetype size);

private:
    char* NewChunk(size_t size);

    struct Chunk {
        char* memory;
        size_t size;
        bool mapped;
    };
    std::vector<Chunk> chunks_;
    char* free_ = nullptr;
    size_t left_ = 0;
    size_t next_ = 64 * 1024;
};

// A table's rows held compactly: each value in eight bytes and a kind byte, a text or blob
// as a pointer to its bytes. Rows are numbered from 0 and keep their number while they live;
// a freed number is given to the next new row. Values set after reading are held in memory
// of their own, given back when they are set again.
class RowStore {
public:
    using Row = quint32;

    RowStore() = default;
    RowStore(int columns, bool withRowids);
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;
    ~RowStore();

    int Columns() const { return columns_; }
    // Row numbers given so far, freed ones included.
    Row Count() const { return count_; }

    // A new row of nulls.
    Row Add();
    // Rows 0 .. n-1 made at once, all null, for fillers working side by side.
    void Resize(Row n);
    void Free(Row row);

    CellKind Kind(Row row, int column) const { return CellKind(KindsOf(row)[column] & KindMask); }
    qint64 Integer(Row row, int column) const { return qint64(CellsOf(row)[column]); }
    double Real(Row row, int column) const;
    // A text's UTF-8 bytes or a blob's bytes.
    QByteArrayView Bytes(Row row, int column) const;
    qint64 Rowid(Row row) const { return withRowids_ ? qint64(RowidsOf(row)[0]) : 0; }
    void SetRowid(Row row, qint64 rowid);

    QVariant Value(Row row, int column) const;
    RowValues Values(Row row) const;
    StoredRow Stored(Row row) const;
    // Replaces the row's values with these (as the engines read them) and its rowid.
    void Set(Row row, const StoredRow& values);

    // Fills rows as they are read. Texts that repeat down a column are kept once; a filler
    // looks only at the rows it is given, so several may work side by side on rows apart.
    class Filler {
    public:
        explicit Filler(RowStore& store);
        ~Filler();
        Filler(const Filler&) = delete;
        Filler& operator=(const Filler&) = delete;

        // The row the next values go to.
        void Start(Row row);
        void Integer(int column, qint64 value) { Put(column, CellKind::Integer, quint64(value)); }
        void Real(int column, double value);
        void Text(int column, const char* utf8, qsizetype size);
        void Bytes(int column, const char* bytes, qsizetype size);
        void Rowid(qint64 rowid) { store_.SetRowid(row_, rowid); }

    private:
        void Put(int column, CellKind kind, quint64 cell)
        {
            cells_[column] = cell;
            kinds_[column] = quint8(kind);
        }

        class Pool;
        RowStore& store_;
        Chunks* texts_;
        std::vector<std::unique_ptr<Pool>> pools_;
        Row row_ = 0;
        quint64* cells_ = nullptr;
        quint8* kinds_ = nullptr;
    };

private:
    static constexpr Row RowsPerBlock = 256;
    static constexpr quint8 KindMask = 0x7f;
    // The bytes are the row's own, not the blocks'.
    static constexpr quint8 Owned = 0x80;

    quint64* CellsOf(Row row) const { return blocks_[row / RowsPerBlock] + size_t(row % RowsPerBlock) * columns_; }
    quint64* RowidsOf(Row row) const
    {
        return blocks_[row / RowsPerBlock] + size_t(RowsPerBlock) * columns_ + row % RowsPerBlock;
    }
    quint8* KindsOf(Row row) const
    {
        return reinterpret_cast<quint8*>(blocks_[row / RowsPerBlock] + size_t(RowsPerBlock) * columns_
                                         + (withRowids_ ? RowsPerBlock : 0))
            + size_t(row % RowsPerBlock) * columns_;
    }
    void AddBlock();
    void Clear(Row row);
    void Release();

    int columns_ = 0;
    bool withRowids_ = false;
    Row count_ = 0;
    // Each block: the cells of its rows, their rowids when kept, then their kinds.
    std::vector<quint64*> blocks_;
    std::unique_ptr<Chunks> blockMemory_;
    std::vector<Row> free_;
    std::vector<std::unique_ptr<Chunks>> texts_;
    // Rows holding bytes of their own: only then is there anything to give back at the end.
    size_t owned_ = 0;
};

}  // namespace db
