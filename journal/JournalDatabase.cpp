#include "JournalDatabase.h"

#include "rtl/Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <algorithm>
#include <sqlite3.h>

namespace journal {

namespace {

// The columns in the order rows are read; the first is the key.
const QStringList kColumns = {
    QStringLiteral("Код"),
    QStringLiteral("Дата испытания"),
    QStringLiteral("Заказчик"),
    QStringLiteral("Средство"),
    QStringLiteral("№"),
    QStringLiteral("Количество"),
    QStringLiteral("Изолирующая часть"),
    QStringLiteral("Время изолирующей части"),
    QStringLiteral("Рабочая часть"),
    QStringLiteral("Время рабочей части"),
    QStringLiteral("Порог зажигания"),
    QStringLiteral("Ток утечки"),
    QStringLiteral("Специальные требования"),
    QStringLiteral("Заключение"),
    QStringLiteral("Испытание провел"),
    QStringLiteral("Брак"),
    QStringLiteral("Дата следующего испытания"),
    QStringLiteral("Файл протокола"),
    QStringLiteral("Записано"),
    QStringLiteral("Причина аннулирования"),
};

const char* const kCreateTable = R"(CREATE TABLE "Журнал" (
    "Код"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "Дата испытания"            TEXT NOT NULL,
    "Заказчик"                  TEXT,
    "Средство"                  TEXT,
    "№"                         TEXT,
    "Количество"                TEXT,
    "Изолирующая часть"         TEXT,
    "Время изолирующей части"   TEXT,
    "Рабочая часть"             TEXT,
    "Время рабочей части"       TEXT,
    "Порог зажигания"           TEXT,
    "Ток утечки"                TEXT,
    "Специальные требования"    TEXT,
    "Заключение"                TEXT,
    "Испытание провел"          TEXT,
    "Брак"                      INTEGER NOT NULL DEFAULT 0,
    "Дата следующего испытания" TEXT,
    "Файл протокола"            TEXT,
    "Записано"                  TEXT NOT NULL,
    "Причина аннулирования"     TEXT,
    "Последнее"                 INTEGER NOT NULL DEFAULT 0
))";

// The sort key of the list of items due: rejected items, having no next test, come last.
#define DUE_KEY "coalesce(\"Дата следующего испытания\", '9999-12-31')"

struct Index {
    const char* name;
    const char* definition;
};
const Index kIndexes[] = {
    {"журнал по дате", R"(ON "Журнал" ("Дата испытания", "Код"))"},
    {"журнал по заказчику", R"(ON "Журнал" ("Заказчик", "Дата испытания", "Код"))"},
    {"журнал по средству", R"(ON "Журнал" ("Средство", "Дата испытания", "Код"))"},
    {"журнал по номеру", R"(ON "Журнал" ("№", "Дата испытания", "Код"))"},
    {"журнал по изделию", R"(ON "Журнал" ("Заказчик", "Средство", "№", "Дата испытания", "Код"))"},
    {"журнал сроки", R"(ON "Журнал" ()" DUE_KEY R"(, "Код") WHERE "Последнее" = 1)"},
    {"журнал сроки по заказчику", R"(ON "Журнал" ("Заказчик", )" DUE_KEY R"(, "Код") WHERE "Последнее" = 1)"},
};

QString Quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The read columns, quoted, for a SELECT.
QString ColumnList()
{
    QStringList quoted;
    for (const QString& column : kColumns)
        quoted << Quoted(column);
    return quoted.join(QStringLiteral(", "));
}

[[noreturn]] void Fail(sqlite3* db, int rc)
{
    if ((rc & 0xff) == SQLITE_READONLY)
        throw rtl::EDatabaseError(QStringLiteral("База данных открыта только для чтения: журнал испытаний не изменён"));
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw rtl::EDatabaseError(QStringLiteral("Ошибка журнала испытаний: %1").arg(detail));
}

class Statement {
public:
    Statement(sqlite3* db, const QString& sql) : db_(db)
    {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK)
            Fail(db, rc);
    }
    ~Statement() { sqlite3_finalize(stmt_); }

    void Bind(int index, const QVariant& value)
    {
        int rc;
        if (value.isNull())
            rc = sqlite3_bind_null(stmt_, index);
        else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
                 || value.typeId() == QMetaType::Bool)
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
        else {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            Fail(db_, rc);
    }
    void BindAll(const QVariantList& values, int first = 1)
    {
        for (int i = 0; i < values.size(); ++i)
            Bind(first + i, values[i]);
    }

    bool Step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail(db_, rc);
    }

    QString Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column)) : QString();
    }
    qint64 Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

QVariant DateValue(const QDate& date)
{
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant();
}

Entry ReadEntry(const Statement& s)
{
    Entry e;
    e.code = s.Int(0);
    e.testDate = QDate::fromString(s.Text(1), Qt::ISODate);
    e.customer = s.Text(2);
    e.kind = s.Text(3);
    e.number = s.Text(4);
    e.quantity = s.Text(5);
    e.insulatingValue = s.Text(6);
    e.insulatingTime = s.Text(7);
    e.workingValue = s.Text(8);
    e.workingTime = s.Text(9);
    e.ignitionThreshold = s.Text(10);
    e.leakageCurrent = s.Text(11);
    e.specialRequirements = s.Text(12);
    e.conclusion = s.Text(13);
    e.tester = s.Text(14);
    e.rejected = s.Int(15) != 0;
    e.nextTestDate = QDate::fromString(s.Text(16), Qt::ISODate);
    e.reportFile = s.Text(17);
    e.writtenAt = s.Text(18);
    e.voidReason = s.Text(19);
    return e;
}

// The smallest text greater than every text that starts with `prefix`.
QString PrefixEnd(const QString& prefix)
{
    return prefix + QChar(0xDBFF) + QChar(0xDFFF);
}

class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { Run("BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        Run("COMMIT");
        done_ = true;
    }

private:
    void Run(const char* sql)
    {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            Fail(db_, rc);
    }
    sqlite3* db_;
    bool done_ = false;
};

}  // namespace

struct Database::Where {
    QString sql;  // " WHERE …" or empty
    QVariantList binds;
};

Database::Database(const QString& path, bool readOnly) : path_(QFileInfo(path).absoluteFilePath())
{
    // The file is the program's database: it must exist, it is never created here.
    const int rc = sqlite3_open_v2(path_.toUtf8().constData(), &db_,
                                   readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw rtl::EDatabaseError(QStringLiteral("Журнал испытаний недоступен: %1").arg(detail));
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database()
{
    sqlite3_close(db_);
}

QString Database::ArchiveDir() const
{
    return QFileInfo(path_).absolutePath() + QStringLiteral("/Протоколы");
}

void Database::Exec(const QString& sql)
{
    Statement s(db_, sql);
    while (s.Step()) {
    }
}

void Database::EnsureTable()
{
    if (tableReady_)
        return;
    QStringList present;
    {
        Statement s(db_, QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name = ?"));
        s.Bind(1, kTable);
        while (s.Step())
            present << s.Text(0);
    }
    QStringList missing;
    if (!present.contains(kTable))
        missing << QString::fromUtf8(kCreateTable);
    for (const Index& index : kIndexes)
        if (!present.contains(QString::fromUtf8(index.name)))
            missing << QStringLiteral("CREATE INDEX %1 %2").arg(Quoted(QString::fromUtf8(index.name)),
                                                                 QString::fromUtf8(index.definition));
    if (!missing.isEmpty()) {
        try {
            Transaction transaction(db_);
            for (const QString& sql : missing)
                Exec(sql);
            transaction.Commit();
        } catch (const rtl::Exception& error) {
            throw rtl::EDatabaseError(QStringLiteral("Таблица журнала испытаний не создана. %1").arg(error.Message()));
        }
    }
    tableReady_ = true;
}

void Database::RefreshLatest(const Entry& item)
{
    const QVariantList key = {item.customer, item.kind, item.number};
    const QString same = QStringLiteral("\"Заказчик\" IS ? AND \"Средство\" IS ? AND \"№\" IS ?");
    Statement clear(db_, QStringLiteral("UPDATE \"Журнал\" SET \"Последнее\" = 0 WHERE \"Последнее\" = 1 AND ") + same);
    clear.BindAll(key);
    clear.Step();
    Statement mark(db_, QStringLiteral("UPDATE \"Журнал\" SET \"Последнее\" = 1 WHERE \"Код\" = (SELECT \"Код\" "
                                       "FROM \"Журнал\" WHERE ")
                            + same
                            + QStringLiteral(" AND \"Причина аннулирования\" IS NULL "
                                             "ORDER BY \"Дата испытания\" DESC, \"Код\" DESC LIMIT 1)"));
    mark.BindAll(key);
    mark.Step();
}

qint64 Database::Append(const Entry& entry)
{
    EnsureTable();
    if (!entry.testDate.isValid())
        throw rtl::EDatabaseError(QStringLiteral("Запись журнала без даты испытания не сохраняется"));
    Transaction transaction(db_);
    QStringList names, marks;
    for (const QString& column : kColumns.mid(1, kColumns.size() - 2)) {
        names << Quoted(column);
        marks << QStringLiteral("?");
    }
    Statement insert(db_, QStringLiteral("INSERT INTO \"Журнал\" (%1) VALUES (%2)")
                              .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    const QString writtenAt = entry.writtenAt.isEmpty()
                                  ? QDateTime::currentDateTime().toString(Qt::ISODate)
                                  : entry.writtenAt;
    insert.BindAll({DateValue(entry.testDate), entry.customer, entry.kind, entry.number, entry.quantity,
                    entry.insulatingValue, entry.insulatingTime, entry.workingValue, entry.workingTime,
                    entry.ignitionThreshold, entry.leakageCurrent, entry.specialRequirements, entry.conclusion,
                    entry.tester, qint64(entry.rejected),
                    entry.rejected ? QVariant() : DateValue(entry.nextTestDate),
                    entry.reportFile.isEmpty() ? QVariant() : QVariant(entry.reportFile), writtenAt});
    insert.Step();
    const qint64 code = sqlite3_last_insert_rowid(db_);
    RefreshLatest(entry);
    transaction.Commit();
    if (customers_ && !customers_->contains(entry.customer))
        customers_.reset();
    if (kinds_ && !kinds_->contains(entry.kind))
        kinds_.reset();
    return code;
}

void Database::MarkVoid(qint64 code, const QString& reason)
{
    if (reason.trimmed().isEmpty())
        throw rtl::EDatabaseError(QStringLiteral("Укажите причину аннулирования"));
    EnsureTable();
    Transaction transaction(db_);
    Entry item;
    {
        Statement s(db_, QStringLiteral("SELECT %1 FROM \"Журнал\" WHERE \"Код\" = ?").arg(ColumnList()));
        s.Bind(1, code);
        if (!s.Step())
            throw rtl::EDatabaseError(QStringLiteral("Записи журнала с кодом %1 нет").arg(code));
        item = ReadEntry(s);
    }
    if (!item.voidReason.isEmpty())
        throw rtl::EDatabaseError(QStringLiteral("Запись журнала с кодом %1 уже аннулирована").arg(code));
    Statement mark(db_, QStringLiteral("UPDATE \"Журнал\" SET \"Причина аннулирования\" = ? WHERE \"Код\" = ?"));
    mark.BindAll({reason.trimmed(), code});
    mark.Step();
    RefreshLatest(item);
    transaction.Commit();
}

QStringList Database::Distinct(const QString& column)
{
    EnsureTable();
    // A skip scan over the column's index: one step per distinct value, not per row.
    const QString c = Quoted(column);
    Statement s(db_, QStringLiteral("WITH RECURSIVE d(v) AS (SELECT (SELECT min(%1) FROM \"Журнал\") "
                                    "UNION ALL SELECT (SELECT min(%1) FROM \"Журнал\" WHERE %1 > v) FROM d "
                                    "WHERE v IS NOT NULL) SELECT v FROM d WHERE v IS NOT NULL")
                         .arg(c));
    QStringList values;
    while (s.Step())
        values << s.Text(0);
    return values;
}

QStringList Database::Customers()
{
    if (!customers_)
        customers_ = Distinct(QStringLiteral("Заказчик"));
    return *customers_;
}

QStringList Database::Kinds()
{
    if (!kinds_)
        kinds_ = Distinct(QStringLiteral("Средство"));
    return *kinds_;
}

QStringList Database::Matching(const QString& column, const QString& text)
{
    const QStringList all = column == QStringLiteral("Заказчик") ? Customers() : Kinds();
    QStringList found;
    for (const QString& value : all)
        if (value.contains(text.trimmed(), Qt::CaseInsensitive))
            found << value;
    return found;
}

QList<Database::Term> Database::Condition(const Filter& filter, Route route)
{
    QList<Term> terms;
    // A unary plus keeps the engine from using a column's index for that term.
    const QString other = route == Route::ByDate ? QStringLiteral("+") : QString();
    const auto marks = [](qsizetype n) { return QStringList(n, QStringLiteral("?")).join(u','); };
    // Text filters match the distinct values in memory; the rows are then found by index.
    const auto among = [&](const QString& column, const QString& text) {
        if (text.trimmed().isEmpty())
            return;
        const QStringList all = column == QStringLiteral("Заказчик") ? Customers() : Kinds();
        const QStringList values = Matching(column, text);
        if (values.isEmpty()) {
            terms << Term{QStringLiteral("0"), {}, {}};
            return;
        }
        Term term{QStringLiteral("%1%2 IN (%3)").arg(other, Quoted(column), marks(values.size())), {}, {}};
        for (const QString& v : values)
            term.binds << v;
        // Most values match: the rows that do not are fewer to count.
        if (values.size() * 2 > all.size()) {
            Term complement{QStringLiteral("%1 IS NULL").arg(Quoted(column)), {}, {}};
            QVariantList rest;
            for (const QString& v : all)
                if (!values.contains(v))
                    rest << v;
            if (!rest.isEmpty())
                complement.sql = QStringLiteral("(%1 IS NULL OR %1 IN (%2))").arg(Quoted(column), marks(rest.size()));
            complement.binds = rest;
            term.complement = std::make_shared<Term>(complement);
        }
        terms << term;
    };
    among(QStringLiteral("Заказчик"), filter.customer);
    among(QStringLiteral("Средство"), filter.kind);
    const QString number = filter.number.trimmed();
    if (!number.isEmpty())
        terms << Term{QStringLiteral("%1\"№\" >= ? AND %1\"№\" < ?").arg(other), {number, PrefixEnd(number)}, {}};
    const QString date = route == Route::ByOthers && !terms.isEmpty() ? QStringLiteral("+") : QString();
    if (filter.from.isValid())
        terms << Term{date + QStringLiteral("\"Дата испытания\" >= ?"), {DateValue(filter.from)}, {}};
    if (filter.to.isValid())
        terms << Term{date + QStringLiteral("\"Дата испытания\" <= ?"), {DateValue(filter.to)}, {}};
    return terms;
}

Database::Where Database::Join(const QList<Term>& terms)
{
    Where where;
    QStringList parts;
    for (const Term& t : terms) {
        parts << t.sql;
        where.binds += t.binds;
    }
    if (!parts.isEmpty())
        where.sql = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return where;
}

qint64 Database::CountTerms(const QList<Term>& terms)
{
    // A term most rows meet is counted as all rows less those that miss it.
    for (int i = 0; i < terms.size(); ++i)
        if (terms[i].complement) {
            QList<Term> without = terms;
            without.removeAt(i);
            QList<Term> missing = without;
            missing << *terms[i].complement;
            return CountTerms(without) - CountTerms(missing);
        }
    const Where where = Join(terms);
    Statement s(db_, QStringLiteral("SELECT count(*) FROM \"Журнал\"") + where.sql);
    s.BindAll(where.binds);
    s.Step();
    return s.Int(0);
}

qint64 Database::Count(const Filter& filter)
{
    EnsureTable();
    // Counted through the narrowest filter's index rather than through a wide date range.
    return CountTerms(Condition(filter, Route::ByOthers));
}

QList<Entry> Database::Select(const Filter& filter, const std::optional<PageKey>& after, int limit, Route route)
{
    EnsureTable();
    const QList<Term> terms = Condition(filter, route);
    Where where = Join(terms);
    // Found by two or more other filters, the rows are found through the index that serves
    // them together and then sorted; one filter's own index is already in date order.
    const int others = !filter.customer.trimmed().isEmpty() + !filter.kind.trimmed().isEmpty()
                       + !filter.number.trimmed().isEmpty();
    const QString date = route == Route::ByOthers && others > 1 ? QStringLiteral("+") : QString();
    QString sql = QStringLiteral("SELECT %1 FROM \"Журнал\"").arg(ColumnList()) + where.sql;
    if (after) {
        sql += (where.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
               + QStringLiteral("(%1\"Дата испытания\", %1\"Код\") < (?, ?)").arg(date);
        where.binds << after->testDate << after->code;
    }
    sql += QStringLiteral(" ORDER BY %1\"Дата испытания\" DESC, %1\"Код\" DESC").arg(date);
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        where.binds << qint64(limit);
    }
    Statement s(db_, sql);
    s.BindAll(where.binds);
    QList<Entry> rows;
    while (s.Step())
        rows << ReadEntry(s);
    return rows;
}

QList<Entry> Database::Page(const Filter& filter, const std::optional<PageKey>& after, int limit, qint64 count)
{
    // Walking the date index newest first reads about limit * rows / count rows to fill a
    // page; finding the rows by the other filters reads and sorts all `count` of them.
    qint64 rows = 0;
    {
        Statement s(db_, QStringLiteral("SELECT max(\"Код\") FROM \"Журнал\""));
        s.Step();
        rows = s.Int(0);
    }
    const bool byDate = count > 0 && double(count) * double(count) > double(std::max(limit, 1)) * double(rows);
    return Select(filter, after, limit, byDate ? Route::ByDate : Route::ByOthers);
}

QList<Entry> Database::All(const Filter& filter)
{
    return Select(filter, std::nullopt, -1, Route::Any);
}

QList<DueItem> Database::SelectDue(const QString& customer, const std::optional<DueItem>& after, int limit)
{
    EnsureTable();
    QVariantList binds;
    QString sql = QStringLiteral("SELECT \"Код\", \"Заказчик\", \"Средство\", \"№\", \"Дата испытания\", "
                                 "\"Дата следующего испытания\", \"Брак\" FROM \"Журнал\" WHERE \"Последнее\" = 1");
    if (!DueCustomers(customer, sql, binds))
        return {};
    if (after) {
        sql += QStringLiteral(" AND (" DUE_KEY ", \"Код\") > (?, ?)");
        binds << (after->rejected || !after->nextTest.isValid() ? QStringLiteral("9999-12-31")
                                                                : after->nextTest.toString(Qt::ISODate))
              << after->code;
    }
    sql += QStringLiteral(" ORDER BY " DUE_KEY ", \"Код\"");
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        binds << qint64(limit);
    }
    Statement s(db_, sql);
    s.BindAll(binds);
    QList<DueItem> items;
    while (s.Step()) {
        DueItem item;
        item.code = s.Int(0);
        item.customer = s.Text(1);
        item.kind = s.Text(2);
        item.number = s.Text(3);
        item.lastTest = QDate::fromString(s.Text(4), Qt::ISODate);
        item.nextTest = QDate::fromString(s.Text(5), Qt::ISODate);
        item.rejected = s.Int(6) != 0;
        items << item;
    }
    return items;
}

bool Database::DueCustomers(const QString& customer, QString& sql, QVariantList& binds)
{
    if (customer.trimmed().isEmpty())
        return true;
    const QStringList values = Matching(QStringLiteral("Заказчик"), customer);
    if (values.isEmpty())
        return false;
    sql += QStringLiteral(" AND \"Заказчик\" IN (%1)").arg(QStringList(values.size(), QStringLiteral("?")).join(u','));
    for (const QString& v : values)
        binds << v;
    return true;
}

qint64 Database::DueCount(const QString& customer)
{
    EnsureTable();
    QString sql = QStringLiteral("SELECT count(*) FROM \"Журнал\" WHERE \"Последнее\" = 1");
    QVariantList binds;
    if (!DueCustomers(customer, sql, binds))
        return 0;
    Statement s(db_, sql);
    s.BindAll(binds);
    s.Step();
    return s.Int(0);
}

QList<DueItem> Database::DuePage(const QString& customer, const std::optional<DueItem>& after, int limit)
{
    return SelectDue(customer, after, limit);
}

QList<DueItem> Database::AllDue(const QString& customer)
{
    return SelectDue(customer, std::nullopt, -1);
}

QString ReportBaseName(const Entry& entry)
{
    QString name = QStringLiteral("%1 %2 № %3").arg(entry.testDate.toString(Qt::ISODate), entry.kind.trimmed(),
                                                    entry.number.trimmed());
    // What no file system of the desktop takes in a name, and control characters.
    for (QChar& c : name)
        if (c < QChar(0x20) || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    name = name.simplified();
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    // Room for " (NNN).pdf" within the usual 255-byte limit of a name.
    while (name.toUtf8().size() > 200)
        name.chop(1);
    return name;
}

QString ReserveReportFile(const QString& dir, const QString& baseName)
{
    if (!QDir().mkpath(dir))
        throw rtl::Exception(QStringLiteral("Не удалось создать папку архива протоколов %1").arg(dir));
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? baseName + QStringLiteral(".pdf")
                                    : QStringLiteral("%1 (%2).pdf").arg(baseName).arg(n);
        QFile file(dir + u'/' + name);
        if (file.exists())
            continue;
        // Created exclusively: a report saved at the same moment takes the next number.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (!file.exists())
            throw rtl::Exception(QStringLiteral("Не удалось создать файл %1: %2").arg(file.fileName(), file.errorString()));
    }
    throw rtl::Exception(QStringLiteral("В папке %1 слишком много протоколов с именем %2").arg(dir, baseName));
}

}  // namespace journal
