#include "PgValues.h"

#include "DataSet.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <future>
#include <limits>
#include <libpq-fe.h>
#include <thread>

namespace db {

namespace {

// Type identifiers of the built-in types, as pg_type holds them.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    NumericOid = 1700,
};

// How a column's values are read, decided once per result column from its type.
enum class ValueKind { Integer, Real, Boolean, Bytes, Text };

ValueKind KindOfColumn(const PGresult* result, int column)
{
    switch (PQftype(result, column)) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return ValueKind::Integer;
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return ValueKind::Real;
    case BoolOid:
        return ValueKind::Boolean;
    case ByteaOid:
        return ValueKind::Bytes;
    default:
        return ValueKind::Text;
    }
}

qint64 IntegerOf(const char* text, int size)
{
    qint64 v = 0;
    std::from_chars(text, text + size, v);
    return v;
}

double RealOf(const char* text, int size)
{
    double v = 0;
    if (std::from_chars(text, text + size, v).ec != std::errc())
        v = QByteArray(text, size).toDouble();  // "Infinity", "NaN"
    return v;
}

QByteArray BytesOf(const char* text)
{
    size_t length = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
    QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(length));
    PQfreemem(bytes);
    return value;
}

QVariant ConvertValue(ValueKind kind, const char* text, int size)
{
    switch (kind) {
    case ValueKind::Integer:
        return QVariant(IntegerOf(text, size));
    case ValueKind::Real:
        return QVariant(RealOf(text, size));
    case ValueKind::Boolean:
        return QVariant(qint64(text[0] == 't' ? 1 : 0));
    case ValueKind::Bytes:
        return QVariant(BytesOf(text));
    case ValueKind::Text:
        break;
    }
    return QVariant(QString::fromUtf8(text, size));
}

// Puts rows of a table's result into the store, read as ConvertValue reads them, checking on
// the way that a key of one integer column rises.
struct RowConverter {
    const PGresult* result;
    bool byCtid;  // the first result column is the row's place
    int count;  // the table's columns
    const std::vector<ValueKind>& kinds;
    int integerKey;  // the key column, -1 when the key is not one integer column

    // Fills rows [begin, end); false when the key does not rise there.
    bool Convert(int begin, int end, RowStore::Filler& fill) const
    {
        const int first = byCtid ? 1 : 0;
        bool inKeyOrder = true;
        qint64 lastKey = std::numeric_limits<qint64>::min();
        for (int r = begin; r < end; ++r) {
            fill.Start(RowStore::Row(r));
            if (byCtid)
                fill.Rowid(RowidOfCtid(PQgetvalue(result, r, 0)));
            for (int i = 0; i < count; ++i) {
                const int column = first + i;
                if (PQgetisnull(result, r, column)) {
                    inKeyOrder = inKeyOrder && i != integerKey;
                    continue;
                }
                const char* text = PQgetvalue(result, r, column);
                const int size = PQgetlength(result, r, column);
                switch (kinds[size_t(i)]) {
                case ValueKind::Integer: {
                    const qint64 value = IntegerOf(text, size);
                    if (i == integerKey) {
                        inKeyOrder = inKeyOrder && value > lastKey;
                        lastKey = value;
                    }
                    fill.Integer(i, value);
                    break;
                }
                case ValueKind::Real:
                    fill.Real(i, RealOf(text, size));
                    break;
                case ValueKind::Boolean:
                    fill.Integer(i, text[0] == 't' ? 1 : 0);
                    break;
                case ValueKind::Bytes: {
                    const QByteArray bytes = BytesOf(text);
                    fill.Bytes(i, bytes.constData(), bytes.size());
                    break;
                }
                case ValueKind::Text:
                    fill.Text(i, text, size);
                    break;
                }
            }
        }
        return inKeyOrder;
    }
};

// A value as bound to a statement: its text, or for bytes their binary form (`*binary` set).
QByteArray PgParameter(const QVariant& value, bool* binary)
{
    *binary = false;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return QByteArray::number(value.toLongLong());
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        *binary = true;
        return value.toByteArray();
    default:
        return value.toString().toUtf8();
    }
}

}  // namespace

qint64 RowidOfCtid(const char* text)
{
    qint64 block = 0;
    qint64 offset = 0;
    std::sscanf(text, "(%lld,%lld)", reinterpret_cast<long long*>(&block), reinterpret_cast<long long*>(&offset));
    return (block << 16) | offset;
}

QString CtidOfRowid(qint64 rowid)
{
    return QStringLiteral("(%1,%2)").arg(rowid >> 16).arg(rowid & 0xFFFF);
}

PGresult* PgExecParams(PGconn* conn, const QString& sql, const RowValues& arguments)
{
    // Values go as text, typed by the server from where they stand; bytes go as binary.
    std::vector<QByteArray> texts(size_t(arguments.size()));
    std::vector<const char*> values(size_t(arguments.size()), nullptr);
    std::vector<int> lengths(size_t(arguments.size()), 0);
    std::vector<int> formats(size_t(arguments.size()), 0);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i].isNull())
            continue;
        bool binary = false;
        texts[size_t(i)] = PgParameter(arguments[i], &binary);
        values[size_t(i)] = texts[size_t(i)].constData();
        lengths[size_t(i)] = int(texts[size_t(i)].size());
        formats[size_t(i)] = binary ? 1 : 0;
    }
    const QByteArray statement = sql.toUtf8();
    return PQexecParams(conn, statement.constData(), int(arguments.size()), nullptr, values.data(),
                        lengths.data(), formats.data(), 0);
}

QVariant PgValueOf(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column))
        return QVariant();
    return ConvertValue(KindOfColumn(result, column), PQgetvalue(result, row, column),
                        PQgetlength(result, row, column));
}

void PgTableRows(const PGresult* result, bool byCtid, const std::vector<int>& keyColumns, TableRows* data)
{
    const int first = byCtid ? 1 : 0;
    const int count = PQnfields(result) - first;
    const int rows = PQntuples(result);
    std::vector<ValueKind> kinds(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        kinds[size_t(i)] = KindOfColumn(result, first + i);
    // The server returns a table mostly in key order already; sorting here is cheaper than
    // asking it to. A key of one integer column is checked while the rows are read.
    const int integerKey =
        keyColumns.size() == 1 && kinds[size_t(keyColumns.front())] == ValueKind::Integer ? keyColumns.front() : -1;

    // A large table is read in parts side by side, each part with a filler of its own.
    RowStore& store = data->rows;
    store = RowStore(count, byCtid);
    store.Resize(RowStore::Row(rows));
    constexpr int RowsPerPart = 25000;
    const int parts = std::clamp(rows / RowsPerPart, 1, std::max(1, int(std::thread::hardware_concurrency())));
    auto bound = [rows, parts](int part) { return int(qint64(rows) * part / parts); };
    const RowConverter converter{result, byCtid, count, kinds, integerKey};
    std::vector<std::unique_ptr<RowStore::Filler>> fillers;
    for (int part = 0; part < parts; ++part)
        fillers.push_back(std::make_unique<RowStore::Filler>(store));
    std::vector<std::future<bool>> others;
    for (int part = 1; part < parts; ++part)
        others.push_back(std::async(std::launch::async, [&, part] {
            return converter.Convert(bound(part), bound(part + 1), *fillers[size_t(part)]);
        }));
    bool inKeyOrder = converter.Convert(0, bound(1), *fillers.front());
    for (int part = 1; part < parts; ++part) {
        inKeyOrder = others[size_t(part - 1)].get() && inKeyOrder;
        const auto start = RowStore::Row(bound(part));
        inKeyOrder = inKeyOrder && integerKey >= 0 && store.Integer(start - 1, integerKey) < store.Integer(start, integerKey);
    }
    std::vector<RowStore::Row>& order = data->order;
    order.resize(size_t(rows));
    for (int r = 0; r < rows; ++r)
        order[size_t(r)] = RowStore::Row(r);
    if (!keyColumns.empty() && (integerKey < 0 || !inKeyOrder)) {
        auto less = [&keyColumns, &store](RowStore::Row a, RowStore::Row b) {
            for (int k : keyColumns)
                if (const int c = CompareStoredValues(store, a, b, k))
                    return c < 0;
            return false;
        };
        if (!std::is_sorted(order.begin(), order.end(), less))
            std::sort(order.begin(), order.end(), less);
    }
}

}  // namespace db
