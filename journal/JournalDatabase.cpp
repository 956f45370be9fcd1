#include "JournalDatabase.h"

#include "JournalConnection.h"
#include "JournalTable.h"
#include "JournalText.h"
#include "db/DatabaseFile.h"
#include "db/PgEngine.h"
#include "db/ServerWatch.h"
#include "db/SqliteFile.h"
#include "history/History.h"
#include "history/HistoryCheck.h"
#include "paperwork/ProtocolNumbers.h"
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

Database::Database(const QString& path, bool readOnly)
    : path_(QFileInfo(path).absoluteFilePath()),
      readOnly_(readOnly),
      conn_(OpenDatabase(path_, readOnly)),
      history_(std::make_unique<HistoryConnection>(*conn_))
{
    conn_->ReadOnDamage({kTable, kDueTable, kChangesTable});
}

bool Database::DamageMet() const
{
    return conn_->DamageMet().has_value();
}

QString Database::TakeDamageNote()
{
    const std::optional<Connection::Damage> damage = conn_->DamageMet();
    if (!damage || damageTold_)
        return {};
    damageTold_ = true;
    QStringList told;
    if (!readOnly_)
        told << damage->message;
    if (const int lost = damage->unreadableRows.value(kTable))
        told << db::PartlyReadMessage(kTable, lost);
    return told.join(QStringLiteral("\n\n"));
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
    QStringList protocolColumns;  // those of the protocol numbers' columns the journal lacks
};

// The protocol numbers' columns and indexes, declared after the journal was first made.
const QStringList kProtocolColumns = {QStringLiteral("Номер протокола"), QStringLiteral("Протокол партии")};
const QStringList kProtocolIndexes = {QStringLiteral("журнал по номеру протокола"),
                                      QStringLiteral("журнал по протоколу партии")};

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
    if (present.objects.contains(kTable)) {
        QStringList columns;
        for (const QVariantList& row :
             conn.Query(conn.IsServer() ? QStringLiteral("SELECT column_name FROM information_schema.columns WHERE "
                                                         "table_schema = current_schema() AND table_name = ?")
                                        : QStringLiteral("SELECT name FROM pragma_table_info(?)"),
                        {kTable}))
            columns << row[0].toString();
        for (const QString& column : kProtocolColumns)
            if (!columns.contains(column))
                present.protocolColumns << column;
    }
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
QStringList Missing(const Present& present, bool server, bool* triggersOnly, bool* protocolOnly)
{
    QStringList statements;
    QStringList protocol;
    for (const QString& column : present.protocolColumns)
        protocol << QStringLiteral("ALTER TABLE \"Журнал\" ADD COLUMN %1 TEXT").arg(db::QuoteIdentifier(column));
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
                (journal && kProtocolIndexes.contains(table->indexes[i].name) ? protocol : statements)
                    << table->IndexDefinitions()[i];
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
    // The columns before their indexes.
    *protocolOnly = !protocol.isEmpty() && (statements.isEmpty() || *triggersOnly);
    return protocol + statements;
}

}  // namespace

namespace {

// Held while the journal's tables are made on a server.
constexpr qint64 kServerTableLock = 0x6f7661737431;  // "ovast1"

}  // namespace

QStringList MakeServerObjects(Connection& conn)
{
    bool triggersOnly = false;
    bool protocolOnly = false;
    QStringList made = Missing(ReadPresent(conn), true, &triggersOnly, &protocolOnly);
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
    for (const db::TableDeclaration* table :
         {&paperwork::ProtocolCounterTable(), &paperwork::BatchProtocolTable(), &paperwork::BatchArchiveTable()})
        if (!history::TableExists(history, table->name)) {
            made << table->ServerDefinition();
            conn.Exec(made.last());
        }
    if (history::EnsureTable(history))
        made << history::kTable;
    return made;
}

QStringList Database::ReportFiles()
{
    QStringList names;
    const auto present = ReadPresent(*conn_).objects;
    if (present.contains(kTable))
        for (const QVariantList& row :
             conn_->Query(QStringLiteral("SELECT \"Файл протокола\" FROM \"Журнал\" WHERE \"Файл протокола\" IS NOT NULL")))
            names << row[0].toString();
    // Batch protocols are archived in the same folder of a file database.
    if (!conn_->IsServer()
        && !conn_->Query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                         {paperwork::kBatchProtocolTable})
                .isEmpty())
        for (const QVariantList& row : conn_->Query(
                 QStringLiteral("SELECT \"Файл\" FROM \"Протоколы партий\" WHERE \"Файл\" IS NOT NULL")))
            names << row[0].toString();
    return names;
}

void Database::EnsureTable()
{
    if (tableReady_)
        return;
    const bool server = conn_->IsServer();
    bool triggersOnly = false;
    bool protocolOnly = false;
    if (Missing(ReadPresent(*conn_), server, &triggersOnly, &protocolOnly).isEmpty()) {
        tableReady_ = true;
        return;
    }
    try {
        // Looked at again once writing is ours: another program may have made it meanwhile.
        // The server lets writers overlap, so programs making it there take turns.
        Transaction transaction(*conn_);
        if (server)
            conn_->Query(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kServerTableLock));
        for (const QString& sql : Missing(ReadPresent(*conn_), server, &triggersOnly, &protocolOnly))
            conn_->Exec(sql);
        transaction.Commit();
    } catch (const rtl::Exception& error) {
        // A database copied to a server that only reads has everything but its triggers: it
        // is read as it is, behind the changes made there since, if any. A journal made before
        // the protocol numbers is read where it may not be changed, with them empty.
        if ((!triggersOnly && !protocolOnly) || error.Message() != ReadOnlyMessage())
            throw rtl::EDatabaseError(QStringLiteral("Таблица журнала испытаний не создана. %1").arg(error.Message()));
        absent_ = ReadPresent(*conn_).protocolColumns;
    }
    tableReady_ = true;
}

QString Database::NextProtocolNumber(int year)
{
    EnsureTable();
    return paperwork::NextProtocolNumber(*history_, year);
}

qint64 Database::Append(const Entry& entry, const QByteArray& report, const QString& printed)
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
    if (row.protocol.isEmpty())
        row.protocol = paperwork::TakeProtocolNumber(*history_, row.testDate.year(), &numbersReady_, printed);
    const QStringList names = InsertColumns();
    const QString insert = QStringLiteral("INSERT INTO \"Журнал\" (%1) VALUES (%2) RETURNING \"Код\"")
                               .arg(names.join(QStringLiteral(", ")),
                                    QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    const qint64 code = Number(insert, InsertValues(row));
    TakeChanges();
    if (ArchiveOnServer() && !row.reportFile.isEmpty()) {
        if (report.isEmpty())
            throw rtl::EDatabaseError(QStringLiteral("Протокол «%1» пуст и не сохранён").arg(row.reportFile));
        // Made with the first report, by a program that may write: a journal made before the
        // archive moved to the server, or one only read, has none yet.
        if (!ReportTableExists())
            conn_->Exec(ReportTable().ServerDefinition());
        conn_->Exec(QStringLiteral("INSERT INTO \"Протоколы журнала\" (\"Код\", \"Протокол\") VALUES (?, ?)"),
                    {code, report});
    }
    // The archived report's hash is kept where it cannot be changed unseen.
    if (!row.reportFile.isEmpty())
        history::Write(*history_,
                       {kTable, QString::number(code), history::kArchived,
                        {{history::kReportFileField, {}, row.reportFile},
                         {history::kReportHashField, {},
                          ArchiveOnServer() ? history::Sha256(report)
                                            : history::FileSha256(ArchiveDir() + u'/' + row.reportFile)}}},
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
        conn_->Query(QStringLiteral("SELECT %1 FROM \"Журнал\" WHERE \"Код\" = ?").arg(EntryColumnList(absent_)), {code});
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

void Database::WriteTogether(const std::function<void(Connection& connection, history::Sql& sql)>& work)
{
    EnsureTable();
    Transaction transaction(*conn_, kTable);
    work(*conn_, *history_);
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
    const std::optional<QByteArray> report = ServerReport(entry.code);
    if (!report)
        throw rtl::Exception(QStringLiteral("Протокола «%1» нет в архиве на сервере").arg(entry.reportFile));
    // Under the row's code: rows of different workplaces may share a name.
    return OpenedCopy(QString::number(entry.code), entry.reportFile, *report);
}

QString OpenedCopy(const QString& subfolder, const QString& name, const QByteArray& pdf)
{
    // The name is a row's, which could have been edited: it must name a file in that folder.
    const QString folder = OpenedReportsDir() + u'/' + subfolder;
    const QString path = ArchivedReportPath(folder, name);
    QSaveFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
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

QString ReportBaseName(const Entry& entry)
{
    return FileBaseName(QStringLiteral("%1 %2 № %3").arg(entry.testDate.toString(Qt::ISODate), entry.kind.trimmed(),
                                                         entry.number.trimmed()));
}

QString FileBaseName(QString name)
{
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
