#include "Conversion.h"

#include "db/SqliteFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace accessdb {

std::function<void(const QString& path)> ConvertedDatabase::BeforeChecking;

namespace {

// The new file of the conversion under way, for the signal handler: a plain buffer it may read.
char pendingPath[4096];

void RemovePendingAndDie(int signal)
{
    if (pendingPath[0])
        unlink(pendingPath);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void SetPending(const QString& path)
{
    pendingPath[0] = 0;  // the handler sees no name while one is being written
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.size() >= qsizetype(sizeof pendingPath))
        return;
    std::memcpy(pendingPath + 1, name.constData() + 1, size_t(name.size()));  // with the closing zero
    pendingPath[0] = name[0];
}

// The source's permission bits and group; the owner stays the user who converts.
void TakePermissions(const QString& source, const QString& target)
{
    struct stat original;
    if (stat(QFile::encodeName(source).constData(), &original) != 0)
        throw ConversionError(QStringLiteral("не удалось прочитать права доступа исходного файла"));
    const QByteArray name = QFile::encodeName(target);
    // A group the user is not in cannot be given; the file then keeps the user's group.
    if (chown(name.constData(), uid_t(-1), original.st_gid) != 0 && errno != EPERM)
        throw ConversionError(QStringLiteral("не удалось дать новому файлу группу исходного"));
    if (chmod(name.constData(), original.st_mode & 07777) != 0)
        throw ConversionError(QStringLiteral("не удалось дать новому файлу права доступа исходного"));
}

// How a column's values are kept in the new file; the checksum reads them the same way.
enum class Storage { Integer, Real, Text, Blob };

Storage StorageOf(int jetType)
{
    switch (jetType) {
    case jtBoolean: case jtByte: case jtShort: case jtLong:
        return Storage::Integer;
    case jtSingle: case jtDouble:
        return Storage::Real;
    case jtText: case jtMemo: case jtDateTime: case jtGuid: case jtCurrency: case jtNumeric:
        return Storage::Text;
    default:
        return Storage::Blob;
    }
}

// The primary key of a table: its columns, or none.
QList<int> PrimaryKeyOf(const JetTable& table)
{
    for (const JetIndex& index : table.indexes)
        if (index.primaryKey)
            return index.columns;
    return {};
}

// The column that becomes the new table's own row number and so keeps counting on after the
// highest value: the autonumber column that is the whole key, or the one autonumber column of
// a table without a key. -1 when there is none.
int CountingColumn(const JetTable& table)
{
    const QList<int> key = PrimaryKeyOf(table);
    if (key.size() == 1)
        return table.columns[key[0]].autoNumber && table.columns[key[0]].type == jtLong ? key[0] : -1;
    if (!key.isEmpty())
        return -1;
    int found = -1;
    for (int i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].autoNumber && table.columns[i].type == jtLong) {
            if (found >= 0)
                return -1;
            found = i;
        }
    return found;
}

// Declared types give the program's data layer the same field kinds as the demo database:
// INTEGER a whole number, VARCHAR(n) a text of n characters, DATETIME a date and so on.
// A plain key of whole numbers is INT: INTEGER would make it a number the file assigns.
// Currency and decimal numbers are kept as their exact decimal text: a declared type with
// "TEXT" in it keeps SQLite from turning them into doubles, which would round them.
QString DeclaredType(const JetColumn& column, bool inKey)
{
    switch (column.type) {
    case jtBoolean: return QStringLiteral("BOOLEAN");
    case jtByte: return QStringLiteral("TINYINT");
    case jtShort: return QStringLiteral("SMALLINT");
    case jtLong: return inKey ? QStringLiteral("INT") : QStringLiteral("INTEGER");
    case jtCurrency: return QStringLiteral("CURRENCY TEXT(19,4)");
    case jtSingle: return QStringLiteral("REAL");
    case jtDouble: return QStringLiteral("DOUBLE");
    case jtDateTime: return QStringLiteral("DATETIME");
    case jtText:
        return QStringLiteral("%1(%2)").arg(column.fixedLength ? QStringLiteral("CHAR") : QStringLiteral("VARCHAR"))
            .arg(column.length);
    case jtMemo: return QStringLiteral("TEXT");
    case jtGuid: return QStringLiteral("VARCHAR(38)");
    case jtNumeric: return QStringLiteral("DECIMAL TEXT(%1,%2)").arg(column.precision).arg(column.scale);
    default: return QStringLiteral("BLOB");
    }
}

QString CreateTableSql(const JetTable& table, QStringList* notes)
{
    const QList<int> key = PrimaryKeyOf(table);
    const int counting = CountingColumn(table);
    QStringList parts;
    for (int i = 0; i < table.columns.size(); ++i) {
        const JetColumn& column = table.columns[i];
        QString part = db::QuoteIdentifier(column.name) + u' ';
        if (i == counting) {
            part += QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        } else {
            part += DeclaredType(column, key.contains(i));
            if (column.required || column.type == jtBoolean || key.contains(i))
                part += QStringLiteral(" NOT NULL");
            if (column.autoNumber)
                notes->append(QStringLiteral("Таблица «%1», столбец «%2»: счётчик перенесён как обычное число, "
                                             "новые строки не получат номер сами")
                                  .arg(table.name, column.name));
        }
        parts << part;
    }
    if (!key.isEmpty() && counting < 0) {
        QStringList names;
        for (int i : key)
            names << db::QuoteIdentifier(table.columns[i].name);
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(names.join(QStringLiteral(", ")));
    }
    return QStringLiteral("CREATE TABLE %1 (\n    %2\n)").arg(db::QuoteIdentifier(table.name), parts.join(QStringLiteral(",\n    ")));
}

QStringList CreateIndexSql(const JetTable& table, QStringList* notes)
{
    QStringList statements;
    QStringList done;
    for (const JetIndex& index : table.indexes) {
        if (index.primaryKey)
            continue;
        // Access keeps such an index for a relationship whose key lies in the other table.
        if (index.columns.isEmpty()) {
            notes->append(QStringLiteral("Таблица «%1», индекс «%2»: не перенесён, в нём нет ни одного столбца")
                              .arg(table.name, index.name));
            continue;
        }
        QStringList columns;
        for (int i = 0; i < index.columns.size(); ++i)
            columns << db::QuoteIdentifier(table.columns[index.columns[i]].name) + (index.descending[i] ? QStringLiteral(" DESC") : QString());
        // The same columns twice (Access keeps an index for each relationship as well) make one index.
        const QString signature = (index.unique ? QStringLiteral("U:") : QStringLiteral("I:")) + columns.join(u',');
        if (done.contains(signature))
            continue;
        done << signature;
        statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                               db::QuoteIdentifier(table.name + u'.' + index.name), db::QuoteIdentifier(table.name),
                               columns.join(QStringLiteral(", ")));
    }
    return statements;
}

// The new file, through the program's one way to an SQLite file; its errors say what was
// being done.
class Database {
public:
    Database(const QString& path, bool readOnly)
    {
        try {
            file_ = std::make_unique<db::SqliteFile>(path, readOnly ? db::SqliteFile::Access::ReadOnly
                                                                    : db::SqliteFile::Access::Create);
        } catch (const rtl::EDatabaseError& error) {
            throw ConversionError(QStringLiteral("не удалось открыть новый файл: %1").arg(error.Message()));
        }
    }
    const db::SqliteFile& File() const { return *file_; }

    // Runs `step`, rewording an engine error as a failure of `what`.
    template <typename Step>
    auto Doing(const QString& what, Step step)
    {
        try {
            return step();
        } catch (const rtl::EDatabaseError& error) {
            throw ConversionError(QStringLiteral("%1: %2").arg(what, error.Message()));
        }
    }

    void Exec(const QString& sql)
    {
        Doing(sql.section(u'\n', 0, 0), [&] { file_->Exec(sql); });
    }

private:
    std::unique_ptr<db::SqliteFile> file_;
};

// A table's checksum: each row's values in a fixed encoding are hashed, and the sorted row
// hashes hashed again, so that the order in which the rows come back does not matter.
class TableChecksum {
public:
    void AddRow(const QByteArray& encodedRow)
    {
        rows_.append(QCryptographicHash::hash(encodedRow, QCryptographicHash::Sha256));
    }
    QByteArray Result()
    {
        std::sort(rows_.begin(), rows_.end());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QByteArray& row : rows_)
            hash.addData(row);
        return hash.result();
    }
    qint64 Rows() const { return rows_.size(); }

private:
    QList<QByteArray> rows_;
};

void AppendNumber(QByteArray* out, quint64 bits)
{
    for (int i = 0; i < 8; ++i)
        out->append(char(bits >> (8 * i)));
}

void AppendBytes(QByteArray* out, char tag, const QByteArray& bytes)
{
    out->append(tag);
    AppendNumber(out, quint64(bytes.size()));
    out->append(bytes);
}

void AppendInteger(QByteArray* out, qint64 value)
{
    out->append('I');
    AppendNumber(out, quint64(value));
}

void AppendReal(QByteArray* out, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    out->append('R');
    AppendNumber(out, bits);
}

// A value read from the Access file, as it is meant to be kept. An empty text or binary value
// encodes as null: the library's row scan, which the check reads the source with, does not
// tell the two apart.
void EncodeSourceValue(QByteArray* out, Storage storage, const QVariant& value)
{
    if (value.isNull()) {
        out->append('N');
        return;
    }
    switch (storage) {
    case Storage::Integer: AppendInteger(out, value.toLongLong()); break;
    case Storage::Real: AppendReal(out, value.toDouble()); break;
    case Storage::Text: {
        const QByteArray text = value.toString().toUtf8();
        if (text.isEmpty())
            out->append('N');
        else
            AppendBytes(out, 'T', text);
        break;
    }
    case Storage::Blob: {
        const QByteArray data = value.toByteArray();
        if (data.isEmpty())
            out->append('N');
        else
            AppendBytes(out, 'B', data);
        break;
    }
    }
}

// A value as the new file gives it back. A value of the wrong kind encodes differently from
// any right one, so it spoils the checksum.
void EncodeStoredValue(QByteArray* out, Storage storage, const QVariant& value)
{
    const bool empty = (value.typeId() == QMetaType::QString && value.toString().isEmpty())
                       || (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty());
    if (value.isNull() || empty) {
        out->append('N');
        return;
    }
    const int type = value.typeId();
    if (storage == Storage::Integer && type == QMetaType::LongLong)
        return AppendInteger(out, value.toLongLong());
    // A whole number in a column of numeric type comes back as an integer.
    if (storage == Storage::Real && (type == QMetaType::Double || type == QMetaType::LongLong))
        return AppendReal(out, value.toDouble());
    const QByteArray bytes = type == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
    if (storage == Storage::Text && type == QMetaType::QString)
        return AppendBytes(out, 'T', bytes);
    if (storage == Storage::Blob && type == QMetaType::QByteArray)
        return AppendBytes(out, 'B', bytes);
    AppendBytes(out, 'X', bytes);
}

QByteArray StoredChecksum(Database& db, const JetTable& table, qint64* rows)
{
    QStringList names;
    for (const JetColumn& column : table.columns)
        names << db::QuoteIdentifier(column.name);
    TableChecksum checksum;
    db.Doing(QStringLiteral("чтение таблицы «%1» из нового файла").arg(table.name), [&] {
        db::SqliteStatement select(db.File(), QStringLiteral("SELECT %1 FROM %2")
                                                  .arg(names.join(QStringLiteral(", ")), db::QuoteIdentifier(table.name)));
        while (select.Step()) {
            QByteArray row;
            for (int i = 0; i < table.columns.size(); ++i)
                EncodeStoredValue(&row, StorageOf(table.columns[i].type), select.Column(i));
            checksum.AddRow(row);
        }
    });
    *rows = checksum.Rows();
    return checksum.Result();
}

QString RowsText(qint64 rows)
{
    return QStringLiteral("%1 %2").arg(rows).arg(rows % 10 == 1 && rows % 100 != 11 ? QStringLiteral("строка")
                                                 : rows % 10 >= 2 && rows % 10 <= 4 && (rows % 100 < 12 || rows % 100 > 14)
                                                     ? QStringLiteral("строки")
                                                     : QStringLiteral("строк"));
}

// Writes the tables, their rows (as the converter reads them) and indexes into the new file.
void WriteTables(JetFile& source, Database& db, ConversionReport* report, const Progress& progress)
{
    db.Exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    db.Exec(QStringLiteral("BEGIN"));
    for (int t = 0; t < source.Tables().size(); ++t) {
        const JetTable& table = source.Tables()[t];
        db.Exec(CreateTableSql(table, &report->notes));
        QStringList names, marks;
        for (const JetColumn& column : table.columns) {
            names << db::QuoteIdentifier(column.name);
            marks << QStringLiteral("?");
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(db::QuoteIdentifier(table.name), names.join(QStringLiteral(", ")),
                                     marks.join(QStringLiteral(", ")));
        auto insert = db.Doing(sql.section(u'\n', 0, 0),
                               [&] { return std::make_unique<db::SqliteStatement>(db.File(), sql); });
        qint64 rows = 0;
        source.ReadRows(t, [&](qint64 row, const QVector<QVariant>& values) {
            db.Doing(QStringLiteral("таблица «%1», строка %2").arg(table.name).arg(row), [&] {
                insert->BindAll(values);
                insert->Step();
                insert->Reset();
            });
            rows = row;
        }, &report->problems);
        for (const QString& sql : CreateIndexSql(table, &report->notes))
            db.Exec(sql);
        report->tables.append({table.name, rows, {}});
        report->rows += rows;
        if (progress)
            progress(QStringLiteral("Таблица «%1»: %2").arg(table.name, RowsText(rows)));
    }
    db.Exec(QStringLiteral("COMMIT"));
}

// Reads the Access file a second way, by the library's own row scan, and compares every value
// of every row with the new file; notes each table's checksum.
void Check(JetFile& source, Database& db, ConversionReport* report)
{
    const QList<JetTable>& tables = source.Tables();
    for (int t = 0; t < tables.size(); ++t) {
        const JetTable& table = tables[t];
        TableReport& written = report->tables[t];
        TableChecksum expected;
        source.ReadRowsAsLibrary(t, [&](qint64, const QVector<QVariant>& values) {
            QByteArray encoded;
            for (int i = 0; i < values.size(); ++i)
                EncodeSourceValue(&encoded, StorageOf(table.columns[i].type), values[i]);
            expected.AddRow(encoded);
        });
        if (expected.Rows() != written.rows)
            throw ConversionError(QStringLiteral("проверка не прошла: в таблице «%1» файла Access строк %2, в новом файле %3")
                                      .arg(table.name).arg(expected.Rows()).arg(written.rows));
        qint64 rows = 0;
        const QByteArray checksum = StoredChecksum(db, table, &rows);
        const QByteArray sourceChecksum = expected.Result();
        if (rows != written.rows)
            throw ConversionError(QStringLiteral("проверка не прошла: в таблице «%1» файла Access строк %2, в новом файле %3")
                                      .arg(table.name).arg(written.rows).arg(rows));
        if (checksum != sourceChecksum)
            throw ConversionError(QStringLiteral("проверка не прошла: значения таблицы «%1» в новом файле отличаются от файла Access")
                                      .arg(table.name));
        written.checksum = checksum;
    }
    const bool whole = db.Doing(QStringLiteral("PRAGMA integrity_check"), [&] {
        db::SqliteStatement integrity(db.File(), QStringLiteral("PRAGMA integrity_check"));
        return integrity.Step() && integrity.Column(0).toString() == QLatin1String("ok");
    });
    if (!whole)
        throw ConversionError(QStringLiteral("проверка не прошла: новый файл повреждён"));
}

}  // namespace

ConvertedDatabase::ConvertedDatabase(const QString& source, const QString& folder, const Progress& progress,
                                     const QString& password)
{
    JetFile jet(source, password);
    if (!DatabasePassword(source).isEmpty())
        report_.notes << QStringLiteral("У исходной базы есть пароль; у нового файла его нет: новый файл защищают права "
                                        "доступа к папке «%1», он получил права исходного файла")
                             .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    {
        QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".ovast-convert-XXXXXX")));
        file.setAutoRemove(false);
        if (!file.open())
            throw ConversionError(QStringLiteral("не удалось создать файл в папке «%1»: %2").arg(folder, file.errorString()));
        file_.path = file.fileName();
        SetPending(file_.path);
    }
    {
        Database db(file_.path, false);
        WriteTables(jet, db, &report_, progress);
    }
    if (BeforeChecking)
        BeforeChecking(file_.path);
    {
        Database db(file_.path, true);
        Check(jet, db, &report_);
    }
    TakePermissions(source, file_.path);
}

ConvertedDatabase::PendingFile::~PendingFile()
{
    if (!placed && !path.isEmpty()) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    }
    SetPending(QString());
}

void RemovePendingFileOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, RemovePendingAndDie);
}

void ConvertedDatabase::Place(const QString& target)
{
    if (QFileInfo::exists(target))
        throw ConversionError(QStringLiteral("файл «%1» уже существует и не будет перезаписан").arg(target));
    // Renaming never replaces a file that appeared meanwhile.
    if (!QFile::rename(file_.path, target))
        throw ConversionError(QStringLiteral("не удалось дать новому файлу имя «%1»").arg(target));
    file_.placed = true;
    SetPending(QString());
}

QString AccessCopyName(const QString& path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString name = info.dir().filePath(base + QStringLiteral(" (Access)") + suffix);
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = info.dir().filePath(QStringLiteral("%1 (Access %2)%3").arg(base).arg(n).arg(suffix));
    return name;
}

QString ReplaceAccessDatabase(const QString& path, const Progress& progress, ConversionReport* report,
                              const QString& password, const std::function<void(const QString&)>& accept)
{
    ConvertedDatabase converted(path, QFileInfo(path).absolutePath(), progress, password);
    if (accept)
        accept(converted.Path());
    const QString copy = AccessCopyName(path);
    if (!QFile::rename(path, copy))
        throw ConversionError(QStringLiteral("не удалось переименовать исходный файл в «%1»").arg(QFileInfo(copy).fileName()));
    try {
        converted.Place(path);
    } catch (const ConversionError&) {
        QFile::rename(copy, path);
        throw;
    }
    *report = converted.Report();
    return copy;
}

QStringList SummaryLines(const ConversionReport& report)
{
    QStringList lines;
    lines << QStringLiteral("Перенесено таблиц: %1, строк: %2.").arg(report.tables.size()).arg(report.rows);
    for (const TableReport& table : report.tables)
        lines << QStringLiteral("  «%1»: %2, контрольная сумма %3")
                     .arg(table.name, RowsText(table.rows), QString::fromLatin1(table.checksum.toHex().left(16)));
    lines << QStringLiteral("Проверка пройдена: число строк и контрольные суммы значений всех таблиц "
                            "в файле Access и в новом файле совпадают.");
    lines << report.notes;
    if (report.problems.isEmpty()) {
        lines << QStringLiteral("Все значения перенесены.");
    } else {
        lines << QStringLiteral("Не перенесено значений: %1 (в новом файле они пустые):").arg(report.problems.size());
        for (const ValueProblem& p : report.problems)
            lines << QStringLiteral("  таблица «%1», строка %2, столбец «%3»: %4").arg(p.table).arg(p.row).arg(p.column, p.reason);
    }
    return lines;
}

}  // namespace accessdb
