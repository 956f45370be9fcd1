#include "JournalDatabase.h"

#include "JournalConnection.h"
#include "JournalTable.h"
#include "JournalText.h"
#include "db/PgEngine.h"
#include "db/ServerWatch.h"
#include "db/SqliteFile.h"
#include "history/History.h"
#include "history/HistoryCheck.h"
#include "rtl/Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QVariant>
#include <algorithm>

namespace journal {

namespace {

QVariant DateValue(const QDate& date)
{
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant();
}

// The smallest text greater than every text that starts with `prefix`.
QString PrefixEnd(const QString& prefix)
{
    return prefix + QChar(0xDBFF) + QChar(0xDFFF);
}

// The journal's connection as the history writes and reads it.
class HistoryConnection : public history::Sql {
public:
    explicit HistoryConnection(Connection& connection) : connection_(connection) {}
    QList<QVariantList> Query(const QString& sql, const QVariantList& arguments) override
    {
        return connection_.Query(sql, arguments);
    }
    bool IsServer() const override { return connection_.IsServer(); }

private:
    Connection& connection_;
};

}  // namespace

struct Database::Where {
    QString sql;  // " WHERE …" or empty
    QVariantList binds;
};

Database::Database(const QString& path, bool readOnly)
    : path_(QFileInfo(path).absoluteFilePath()),
      readOnly_(readOnly),
      conn_(OpenDatabase(path_, readOnly)),
      history_(std::make_unique<HistoryConnection>(*conn_))
{
}

history::Sql& Database::HistorySql()
{
    return *history_;
}

Database::~Database() = default;

QString Database::ArchiveDir() const
{
    return ArchiveDirOf(path_);
}

QString ArchiveDirOf(const QString& databasePath)
{
    return QFileInfo(databasePath).absolutePath() + QStringLiteral("/Протоколы");
}

QStringList ForEachArchivedReport(const QString& databasePath, const std::function<void(qint64, const QByteArray&)>& each)
{
    const db::SqliteFile file(databasePath, db::SqliteFile::Access::ReadOnly);
    {
        db::SqliteStatement journal(file, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
        journal.Bind(1, kTable);
        if (!journal.Step() || journal.Column(0).toLongLong() == 0)
            return {};
    }
    QStringList missing;
    const QString folder = ArchiveDirOf(databasePath);
    db::SqliteStatement rows(file, QStringLiteral("SELECT \"Код\", \"Файл протокола\" FROM \"Журнал\" "
                                                  "WHERE \"Файл протокола\" IS NOT NULL ORDER BY \"Код\""));
    while (rows.Step()) {
        const QString name = rows.Column(1).toString();
        QFile pdf(folder + u'/' + name);
        if (!pdf.open(QIODevice::ReadOnly)) {
            missing << name;
            continue;
        }
        each(rows.Column(0).toLongLong(), pdf.readAll());
    }
    return missing;
}

bool Database::ArchiveOnServer() const
{
    return conn_->IsServer();
}

QString Database::IndexHint() const
{
    return conn_->IsServer() ? QString() : QStringLiteral("+");
}

qint64 Database::Number(const QString& sql, const QVariantList& binds)
{
    return conn_->Query(sql, binds).value(0).value(0).toLongLong();
}

namespace {

// What a database holds of the journal and what is kept beside it.
struct Present {
    QStringList objects;  // tables, indexes and triggers by name
    bool dayColumn = false;
};

Present ReadPresent(Connection& conn)
{
    Present present;
    const QVariantList tables = {kTable, kDueTable, kChangesTable};
    const QList<QVariantList> rows =
        conn.IsServer()
            ? conn.Query(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
                                        "AND tablename IN (?, ?, ?) UNION ALL SELECT indexname FROM pg_indexes "
                                        "WHERE schemaname = current_schema() AND tablename IN (?, ?, ?) "
                                        "UNION ALL SELECT t.tgname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                                        "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                                        "AND c.relname = ? AND NOT t.tgisinternal AND t.tgenabled <> 'D'"),
                         tables + tables + QVariantList{kTable})
            : conn.Query(QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name IN (?, ?, ?)"), tables);
    for (const QVariantList& row : rows)
        present.objects << row[0].toString();
    if (present.objects.contains(kTable))
        present.dayColumn =
            conn.Query(conn.IsServer() ? QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                                                        "current_schema() AND table_name = ? AND column_name = 'День'")
                                       : QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = 'День'"),
                       {kTable})
                .size()
            == 1;
    return present;
}

// The statements that make what is missing: the journal, the column, tables and triggers kept
// beside it, their indexes. Anything but an index missing, the rows may have changed unnoted:
// what is kept is then made anew from them. `triggersOnly` tells whether only the triggers
// are missing, as on a server a file was copied to.
QStringList Missing(const Present& present, bool server, bool* triggersOnly)
{
    QStringList statements;
    const bool journal = present.objects.contains(kTable);
    bool unnoted = false;
    if (!journal) {
        statements << (server ? JournalTable().ServerDefinition() : JournalTable().FileDefinition());
    } else if (!present.dayColumn) {
        statements << QStringLiteral("ALTER TABLE \"Журнал\" ADD COLUMN \"День\" TEXT");
        unnoted = true;
    }
    for (const QString& index : ObsoleteIndexes())
        if (present.objects.contains(index))
            statements << QStringLiteral("DROP INDEX %1").arg(db::QuoteIdentifier(index));
    for (const db::TableDeclaration* table : {&JournalTable(), &DueTable(), &ChangesTable()}) {
        if (table != &JournalTable() && !present.objects.contains(table->name)) {
            statements << (server ? table->ServerDefinition() : table->FileDefinition());
            unnoted = true;
        }
        for (qsizetype i = 0; i < table->indexes.size(); ++i)
            if (!present.objects.contains(table->indexes[i].name))
                statements << table->IndexDefinitions()[i];
    }
    const qsizetype before = statements.size();
    bool triggers = true;
    for (const QString& name : TriggerNames())
        triggers = triggers && present.objects.contains(name);
    if (!triggers) {
        for (const QString& name : TriggerNames())
            if (present.objects.contains(name))
                statements << QStringLiteral("DROP TRIGGER %1%2").arg(db::QuoteIdentifier(name),
                                                                      server ? QStringLiteral(" ON \"Журнал\"") : QString());
        statements << TriggerDefinitions(server);
        unnoted = true;
    }
    *triggersOnly = before == 0 && !triggers;
    // A change noted without a code: everything is taken in anew, also what a journal made
    // anew left behind.
    if (unnoted || !journal)
        statements << QStringLiteral("INSERT INTO \"Изменения журнала\" (\"Код\") VALUES (NULL)");
    return statements;
}

}  // namespace

namespace {

// Held while the journal's tables are made on a server.
constexpr qint64 kServerTableLock = 0x6f7661737431;  // "ovast1"

}  // namespace

QStringList MakeServerObjects(Connection& conn)
{
    bool triggersOnly = false;
    QStringList made = Missing(ReadPresent(conn), true, &triggersOnly);
    for (const QString& sql : std::as_const(made))
        conn.Exec(sql);
    if (!conn.Query(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {db::QuoteIdentifier(kReportTable)})
             .value(0)
             .value(0)
             .toBool()) {
        made << ReportTable().ServerDefinition();
        conn.Exec(made.last());
    }
    HistoryConnection history(conn);
    if (history::EnsureTable(history))
        made << history::kTable;
    return made;
}

QStringList Database::ReportFiles()
{
    QStringList names;
    if (!ReadPresent(*conn_).objects.contains(kTable))
        return names;
    for (const QVariantList& row :
         conn_->Query(QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\" WHERE \"Файл протокола\" IS NOT NULL")))
        names << row[0].toString();
    return names;
}

void Database::EnsureTable()
{
    if (tableReady_)
        return;
    const bool server = conn_->IsServer();
    bool triggersOnly = false;
    if (Missing(ReadPresent(*conn_), server, &triggersOnly).isEmpty()) {
        tableReady_ = true;
        return;
    }
    try {
        // Looked at again once writing is ours: another program may have made it meanwhile.
        // The server lets writers overlap, so programs making it there take turns.
        Transaction transaction(*conn_);
        if (server)
            conn_->Query(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kServerTableLock));
        for (const QString& sql : Missing(ReadPresent(*conn_), server, &triggersOnly))
            conn_->Exec(sql);
        transaction.Commit();
    } catch (const rtl::Exception& error) {
        // A database copied to a server that only reads has everything but its triggers: it
        // is read as it is, behind the changes made there since, if any.
        if (!triggersOnly || error.Message() != ReadOnlyMessage())
            throw rtl::EDatabaseError(QStringLiteral("Таблица журнала испытаний не создана. %1").arg(error.Message()));
    }
    tableReady_ = true;
}

qint64 Database::Append(const Entry& entry, const QByteArray& report)
{
    EnsureTable();
    if (!entry.testDate.isValid())
        throw rtl::EDatabaseError(QStringLiteral("Запись журнала без даты испытания не сохраняется"));
    // Two programs appending the same item in turn keep exactly one latest test of it.
    Transaction transaction(*conn_, kTable);
    Entry row = entry;
    if (row.rejected)
        row.nextTestDate = QDate();
    if (row.writtenAt.isEmpty())
        row.writtenAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    const QStringList names = InsertColumns();
    const QString insert = QStringLiteral("INSERT INTO \"Журнал\" (%1) VALUES (%2) RETURNING \"Код\"")
                               .arg(names.join(QStringLiteral(", ")),
                                    QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    const qint64 code = Number(insert, InsertValues(row));
    TakeChanges();
    if (ArchiveOnServer() && !entry.reportFile.isEmpty()) {
        if (report.isEmpty())
            throw rtl::EDatabaseError(QStringLiteral("Протокол «%1» пуст и не сохранён").arg(entry.reportFile));
        // Made with the first report, by a program that may write: a journal made before the
        // archive moved to the server, or one only read, has none yet.
        if (!ReportTableExists())
            conn_->Exec(ReportTable().ServerDefinition());
        conn_->Exec(QStringLiteral("INSERT INTO \"Протоколы журнала\" (\"Код\", \"Протокол\") VALUES (?, ?)"),
                    {code, report});
    }
    // The archived report's hash is kept where it cannot be changed unseen.
    if (!entry.reportFile.isEmpty())
        history::Write(*history_,
                       {kTable, QString::number(code), history::kArchived,
                        {{history::kReportFileField, {}, entry.reportFile},
                         {history::kReportHashField, {},
                          ArchiveOnServer() ? history::Sha256(report)
                                            : history::FileSha256(ArchiveDir() + u'/' + entry.reportFile)}}},
                       &historyReady_);
    transaction.Commit();
    return code;
}

void Database::MarkVoid(qint64 code, const QString& reason)
{
    if (reason.trimmed().isEmpty())
        throw rtl::EDatabaseError(QStringLiteral("Укажите причину аннулирования"));
    EnsureTable();
    Transaction transaction(*conn_, kTable);
    const QList<QVariantList> rows =
        conn_->Query(QStringLiteral("SELECT %1 FROM \"Журнал\" WHERE \"Код\" = ?").arg(EntryColumnList()), {code});
    if (rows.isEmpty())
        throw rtl::EDatabaseError(QStringLiteral("Записи журнала с кодом %1 нет").arg(code));
    const Entry item = EntryOf(rows[0]);
    if (!item.voidReason.isEmpty())
        throw rtl::EDatabaseError(QStringLiteral("Запись журнала с кодом %1 уже аннулирована").arg(code));
    conn_->Exec(QStringLiteral("UPDATE \"Журнал\" SET \"Причина аннулирования\" = ? WHERE \"Код\" = ?"),
                {reason.trimmed(), code});
    history::Write(*history_,
                   {kTable, QString::number(code), history::kVoided,
                    {{QStringLiteral("Причина аннулирования"), {}, reason.trimmed()}}},
                   &historyReady_);
    TakeChanges();
    transaction.Commit();
}

namespace {

// Where reports read from the server are written for the desktop to open: a folder only this
// user can read, removed when the program ends.
QString OpenedReportsDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ovast-протоколы-XXXXXX"));
    if (!dir.isValid())
        throw rtl::Exception(QStringLiteral("Не удалось создать временную папку для протокола: %1").arg(dir.errorString()));
    return dir.path();
}

}  // namespace

bool Database::ReportTableExists()
{
    return conn_->Query(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {db::QuoteIdentifier(kReportTable)})
        .value(0)
        .value(0)
        .toBool();
}

std::optional<QByteArray> Database::ServerReport(qint64 code)
{
    if (!ReportTableExists())
        return std::nullopt;
    const QList<QVariantList> rows = conn_->Query(
        QStringLiteral("SELECT \"Протокол\" FROM \"Протоколы журнала\" WHERE \"Код\" = ?"), {code});
    if (rows.isEmpty())
        return std::nullopt;
    return rows[0].value(0).toByteArray();
}

QString Database::ReportFileToOpen(const Entry& entry)
{
    if (entry.reportFile.isEmpty())
        throw rtl::Exception(QStringLiteral("У этой записи нет сохранённого протокола"));
    if (!ArchiveOnServer())
        return ArchivedReportPath(ArchiveDir(), entry.reportFile);
    // Under the row's code: rows of different workplaces may share a name. The name is the
    // row's, which could have been edited: it must name a file in that folder.
    const QString folder = OpenedReportsDir() + u'/' + QString::number(entry.code);
    const QString path = ArchivedReportPath(folder, entry.reportFile);
    const std::optional<QByteArray> report = ServerReport(entry.code);
    if (!report)
        throw rtl::Exception(QStringLiteral("Протокола «%1» нет в архиве на сервере").arg(entry.reportFile));
    QSaveFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(*report) != report->size()
        || !file.commit())
        throw rtl::Exception(QStringLiteral("Не удалось записать протокол во временный файл %1: %2")
                                 .arg(path, file.errorString()));
    return path;
}

std::optional<QString> Database::ArchivedReportSha256(qint64 code, const QString& file)
{
    if (ArchiveOnServer()) {
        const std::optional<QByteArray> report = ServerReport(code);
        return report ? std::optional<QString>(history::Sha256(*report)) : std::nullopt;
    }
    const QString path = ArchiveDir() + u'/' + file;
    if (!QFile::exists(path))
        return std::nullopt;
    return history::FileSha256(path);
}

std::function<std::optional<QString>(qint64, const QString&)> Database::ReportHashes()
{
    return [this](qint64 code, const QString& file) { return ArchivedReportSha256(code, file); };
}

void Database::FollowOtherPrograms(QObject* parent, std::function<void()> changed)
{
    db::PgEngine* engine = conn_->ServerEngine();
    if (!engine)
        return;
    // Their rows may bring customers and kinds not seen yet.
    const auto readAgain = [this, changed] {
        customers_.reset();
        kinds_.reset();
        changed();
    };
    QPointer<db::ServerWatch> watch = new db::ServerWatch(
        *engine,
        [readAgain](const QList<db::ExternalChange>& changes) {
            if (std::any_of(changes.cbegin(), changes.cend(),
                            [](const db::ExternalChange& change) { return change.table == kTable; }))
                readAgain();
        },
        readAgain, parent);
    // The windows read pages while they paint: notices that came meanwhile are looked at too.
    conn_->answered = [watch] {
        if (watch)
            watch->LookSoon();
    };
}

bool Database::TakeOtherProgramsChanges()
{
    // A server tells of changes itself (FollowOtherPrograms).
    if (conn_->IsServer())
        return false;
    // A file tells nobody: the numbering of the changes noted says whether there were any.
    EnsureTable();
    const qint64 last = Number(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {kChangesTable});
    const bool changed = changesSeen_ && *changesSeen_ != last;
    changesSeen_ = last;
    if (changed) {
        // Their rows may bring customers and kinds not seen yet.
        customers_.reset();
        kinds_.reset();
    }
    return changed;
}

QStringList Database::Distinct(const QString& column)
{
    // A skip scan over the column's index: one step per distinct value, not per row.
    const QString c = db::QuoteIdentifier(column);
    const QString sql = QStringLiteral("WITH RECURSIVE d(v) AS (SELECT (SELECT min(%1) FROM \"Журнал\") "
                                       "UNION ALL SELECT (SELECT min(%1) FROM \"Журнал\" WHERE %1 > v) FROM d "
                                       "WHERE v IS NOT NULL) SELECT v FROM d WHERE v IS NOT NULL")
                            .arg(c);
    QStringList values;
    for (const QVariantList& row : conn_->Query(sql))
        values << row[0].toString();
    return values;
}

QStringList Database::Customers()
{
    Ready();
    return Values(QStringLiteral("Заказчик"));
}

QStringList Database::Kinds()
{
    Ready();
    return Values(QStringLiteral("Средство"));
}

QStringList Database::Values(const QString& column)
{
    std::optional<QStringList>& values = column == QStringLiteral("Заказчик") ? customers_ : kinds_;
    if (!values)
        values = Distinct(column);
    return *values;
}

QStringList Database::Matching(const QString& column, const QString& text)
{
    const QStringList all = Values(column);
    const QString wanted = Folded(text);
    QStringList found;
    for (const QString& value : all)
        if (Folded(value).contains(wanted))
            found << value;
    return found;
}

QList<Database::Term> Database::Condition(const Filter& filter, Route route)
{
    QList<Term> terms;
    // A unary plus keeps SQLite from using a column's index for that term; the server plans
    // by its own statistics.
    const QString other = route == Route::ByDate ? IndexHint() : QString();
    const auto marks = [](qsizetype n) { return QStringList(n, QStringLiteral("?")).join(u','); };
    // Text filters match the distinct values in memory; the rows are then found by index.
    const auto among = [&](const QString& column, const QString& text) {
        if (Folded(text).isEmpty())
            return;
        const QStringList all = Values(column);
        const QStringList values = Matching(column, text);
        if (values.isEmpty()) {
            terms << Term{QStringLiteral("FALSE"), {}, {}};
            return;
        }
        Term term{QStringLiteral("%1%2 IN (%3)").arg(other, db::QuoteIdentifier(column), marks(values.size())), {}, {}};
        for (const QString& v : values)
            term.binds << v;
        // Most values match: the rows that do not are fewer to count.
        if (values.size() * 2 > all.size()) {
            Term complement{QStringLiteral("%1 IS NULL").arg(db::QuoteIdentifier(column)), {}, {}};
            QVariantList rest;
            for (const QString& v : all)
                if (!values.contains(v))
                    rest << v;
            if (!rest.isEmpty())
                complement.sql = QStringLiteral("(%1 IS NULL OR %1 IN (%2))").arg(db::QuoteIdentifier(column), marks(rest.size()));
            complement.binds = rest;
            term.complement = std::make_shared<Term>(complement);
        }
        terms << term;
    };
    among(QStringLiteral("Заказчик"), filter.customer);
    among(QStringLiteral("Средство"), filter.kind);
    const QString number = filter.number.trimmed();
    // A range of the index in SQLite's binary order; the server's collation may order
    // texts by language, where only an explicit prefix test is exact.
    if (!number.isEmpty() && conn_->IsServer())
        terms << Term{QStringLiteral("starts_with(\"№\", ?)"), {number}, {}};
    else if (!number.isEmpty())
        terms << Term{QStringLiteral("%1\"№\" >= ? AND %1\"№\" < ?").arg(other), {number, PrefixEnd(number)}, {}};
    const QString date = route == Route::ByOthers && !terms.isEmpty() ? IndexHint() : QString();
    // A day that cannot be read is empty: before every date, so within no bounds.
    if (filter.from.isValid())
        terms << Term{date + DayExpression() + QStringLiteral(" >= ?"), {DateValue(filter.from)}, {}};
    if (filter.to.isValid())
        terms << Term{date + DayExpression() + QStringLiteral(" <= ?"), {DateValue(filter.to)}, {}};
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
    return Number(QStringLiteral("SELECT count(*) FROM \"Журнал\"") + where.sql, where.binds);
}

qint64 Database::Count(const Filter& filter)
{
    Ready();
    // Counted through the narrowest filter's index rather than through a wide date range.
    return CountTerms(Condition(filter, Route::ByOthers));
}

QList<Entry> Database::Select(const Filter& filter, const Span& span, Route route)
{
    Ready();
    const QList<Term> terms = Condition(filter, route);
    Where where = Join(terms);
    // Found by two or more other filters, the rows are found through the index that serves
    // them together and then sorted; one filter's own index is already in date order.
    const int others = !filter.customer.trimmed().isEmpty() + !filter.kind.trimmed().isEmpty()
                       + !filter.number.trimmed().isEmpty();
    const QString date = route == Route::ByOthers && others > 1 ? IndexHint() : QString();
    const QString day = DayExpression();
    QString sql = QStringLiteral("SELECT %1, %2 FROM \"Журнал\"").arg(EntryColumnList(), day) + where.sql;
    if (span.from) {
        sql += (where.sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
               + QStringLiteral("(%1%2, %1\"Код\") %3 (?, ?)").arg(date, day, span.newer ? QStringLiteral(">") : QStringLiteral("<"));
        where.binds << span.from->testDate << span.from->code;
    }
    const QString order = span.newer ? QStringLiteral("ASC") : QStringLiteral("DESC");
    sql += QStringLiteral(" ORDER BY %1%2 %3, %1\"Код\" %3").arg(date, day, order);
    if (span.limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        where.binds << qint64(span.limit) << span.skip;
    }
    QList<Entry> rows;
    for (const QVariantList& row : conn_->Query(sql, where.binds)) {
        rows << EntryOf(row);
        rows.last().sortDay = row.last().toString();
    }
    // Read from the other end, the rows are put newest first.
    if (span.newer)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

Database::Route Database::RouteFor(int limit, qint64 count)
{
    // Walking the date index newest first reads about limit * rows / count rows to fill a
    // page; finding the rows by the other filters reads and sorts all `count` of them.
    const qint64 rows = Number(QStringLiteral("SELECT max(\"Код\") FROM \"Журнал\""));
    const bool byDate = count > 0 && double(count) * double(count) > double(std::max(limit, 1)) * double(rows);
    return byDate ? Route::ByDate : Route::ByOthers;
}

QList<Entry> Database::Page(const Filter& filter, const std::optional<PageKey>& after, int limit, qint64 count)
{
    return Select(filter, {after, false, 0, limit}, RouteFor(limit, count));
}

QList<Entry> Database::PageBefore(const Filter& filter, const PageKey& before, int limit, qint64 count)
{
    return Select(filter, {before, true, 0, limit}, RouteFor(limit, count));
}

QList<Entry> Database::PageAt(const Filter& filter, qint64 first, int limit, qint64 count)
{
    // Counted from the nearer end: the oldest rows are as quick to reach as the newest.
    const Route route = RouteFor(limit, count);
    if (first <= count - first - limit)
        return Select(filter, {std::nullopt, false, first, limit}, route);
    const qint64 fromEnd = count - first - limit;
    return Select(filter, {std::nullopt, true, std::max<qint64>(0, fromEnd), int(limit + std::min<qint64>(0, fromEnd))},
                  route);
}

QList<Entry> Database::All(const Filter& filter)
{
    return Select(filter, {std::nullopt, false, 0, -1}, Route::Any);
}

QList<DueItem> Database::SelectDue(const QString& customer, const std::optional<DueItem>& after, qint64 skip, int limit)
{
    Ready();
    QVariantList binds;
    QString sql = QStringLiteral("SELECT \"Код\", \"Заказчик\", \"Средство\", \"№\", \"Дата испытания\", "
                                 "\"Дата следующего испытания\", \"Брак\", \"Порядок\" FROM \"Сроки испытаний\" "
                                 "WHERE TRUE");
    if (!DueCustomers(customer, sql, binds))
        return {};
    if (after) {
        sql += QStringLiteral(" AND (\"Порядок\", \"Код\") > (?, ?)");
        binds << after->order << after->code;
    }
    sql += QStringLiteral(" ORDER BY \"Порядок\", \"Код\"");
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << qint64(limit) << skip;
    }
    QList<DueItem> items;
    for (const QVariantList& row : conn_->Query(sql, binds)) {
        DueItem item;
        item.code = row[0].toLongLong();
        item.customer = row[1].toString();
        item.kind = row[2].toString();
        item.number = row[3].toString();
        item.lastTestText = row[4].toString();
        item.lastTest = ReadDate(item.lastTestText);
        item.nextTestText = row[5].toString();
        item.nextTest = ReadDate(item.nextTestText);
        item.rejected = row[6].toLongLong() != 0;
        item.order = row[7].toLongLong();
        items << item;
    }
    return items;
}

bool Database::DueCustomers(const QString& customer, QString& sql, QVariantList& binds)
{
    if (Folded(customer).isEmpty())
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
    Ready();
    QString sql = QStringLiteral("SELECT count(*) FROM \"Сроки испытаний\" WHERE TRUE");
    QVariantList binds;
    if (!DueCustomers(customer, sql, binds))
        return 0;
    return Number(sql, binds);
}

QList<DueItem> Database::DuePage(const QString& customer, const std::optional<DueItem>& after, int limit)
{
    return SelectDue(customer, after, 0, limit);
}

QList<DueItem> Database::DuePageAt(const QString& customer, qint64 first, int limit)
{
    return SelectDue(customer, std::nullopt, first, limit);
}

QList<DueItem> Database::AllDue(const QString& customer)
{
    return SelectDue(customer, std::nullopt, 0, -1);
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
    // Room for " (NNN).pdf" within the usual 255-byte limit of a name, cut between whole
    // characters (an emoji or a letter with its accents is never split): the name written is
    // the name the journal keeps.
    constexpr qsizetype kMaxBytes = 200;
    if (name.toUtf8().size() > kMaxBytes) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
        qsizetype fits = 0;
        for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
            if (QStringView(name).left(at).toUtf8().size() > kMaxBytes)
                break;
            fits = at;
        }
        name.truncate(fits);
    }
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    return name;
}

QString ArchivedReportPath(const QString& dir, const QString& name)
{
    const auto refused = [&name] {
        return rtl::Exception(QStringLiteral("Имя файла протокола «%1» в журнале не является именем файла "
                                             "в папке архива: такой протокол не открывается")
                                  .arg(name));
    };
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(u'/')
        || name.contains(u'\\') || std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c < QChar(0x20); }))
        throw refused();
    const QString path = dir + u'/' + name;
    // A link in the folder is followed to where it leads, which must be the folder itself.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && QFileInfo(real).absolutePath() != QFileInfo(dir).canonicalFilePath())
        throw refused();
    return path;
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
