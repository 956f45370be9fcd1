/*
 * Parses ADO-style connection strings and provides a connection that opens either a local SQLite
 * file or, when server settings sit beside that file, a PostgreSQL engine, along with tables that
 * read, write and refresh rows through it. The connection keeps a list of its tables (tables_,
 * kept in step by TADOTable::SetConnection and the table destructor). It uses that list to close
 * them, to open those queued while a server was awaited, and to bring in the changes its
 * ServerWatch reports from other programs. Tables reach the engine only through OpenEngine, which
 * opens the connection on demand, queues or aborts while the server is away or the start failed,
 * and reports each distinct failure once through failureSaid_. A detail table follows its master
 * through MasterLink, which recomputes the key condition, filter text and range whenever the
 * master opens, scrolls or changes.
 */
#include "ADO.h"

#include "DatabaseFile.h"
#include "PgEngine.h"
#include "Prompts.h"
#include "ServerWatch.h"
#include "SqliteEngine.h"
#include "rtl/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <exception>

namespace db {

// The key is the text before the next '=', trimmed and lowercased; the value is either quoted or
// runs to the next ';'. Example: `Provider=SQLite; Data Source="a;b.db"` gives provider → "SQLite"
// and data source → "a;b.db", because the quoted value keeps its ';'. A later duplicate key
// replaces the earlier one, since QMap::insert overwrites.
QMap<QString, QString> ParseConnectionString(const QString& text)
{
    QMap<QString, QString> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        // Trailing text with no further '=' is ignored.
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        // Only spaces are skipped before a value here, so a tab before a quote leaves the quote as
        // part of an unquoted value.
        while (i < n && text[i] == u' ')
            ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            while (i < n) {
                if (text[i] == quote) {
                    // A doubled quote stands for itself inside a quoted value.
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Anything between the closing quote and the next ';' is discarded.
            const qsizetype semi = text.indexOf(u';', i);
            i = semi < 0 ? n : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(u';', i);
            value = text.mid(i, (semi < 0 ? n : semi) - i).trimmed();
            i = semi < 0 ? n : semi + 1;
        }
        // An empty key, as in "=x", is dropped, but its value is still consumed.
        if (!key.isEmpty())
            pairs.insert(key, value);
    }
    return pairs;
}

namespace {

// The Access providers a connection string may name all reach the SQLite file here.
bool IsSqliteProvider(const QString& provider)
{
    // Prefix matching accepts any version suffix, e.g. "Microsoft.ACE.OLEDB.12.0". An empty or
    // missing provider matches nothing, so Open throws.
    return provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB."), Qt::CaseInsensitive)
        || provider.startsWith(QLatin1String("Microsoft.ACE.OLEDB."), Qt::CaseInsensitive)
        || provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
}

}  // namespace

TADOConnection::TADOConnection(ui::TComponent* owner) : ui::TComponent(owner) {}

TADOConnection::~TADOConnection()
{
    if (!IsDestroying())
        Close();
}

// The engine and the tables were set up from the current string, so it may change only while
// closed.
void TADOConnection::SetConnectionString(const QString& text)
{
    if (Connected())
        throw rtl::EDatabaseError(rtl::ComponentMessage(Name(), QStringLiteral("Operation not allowed on an open connection")));
    connectionString_ = text;
}

// While loading, the value is only stored and Loaded acts on it. Opening therefore waits until
// every property, ConnectionString included, has been streamed, whatever their order.
void TADOConnection::SetConnected(bool value)
{
    if (IsLoading()) {
        streamedConnected_ = value;
        return;
    }
    if (value)
        Open();
    else
        Close();
}

// Retries Open until it succeeds or the user declines. An unreachable server then gets a
// background engine (Connect::Later). A locked file stops the waiting of later opens. Any other
// failure is reported once, and the tables loaded alongside stay closed until the event loop
// turns.
void TADOConnection::Loaded()
{
    if (!streamedConnected_)
        return;
    for (;;) {
        try {
            Open();
            return;
        } catch (const EServerUnreachable& e) {
            // A yes repeats the whole Open, including the settings-file lookup.
            if (CurrentPrompts().AskToRetryServer(ServerAwayMessage(e.Message())))
                continue;
            // Started without the data, which come once the server answers.
            failureSaid_ = e.Message();
            // The settings are read again, and only a file that still names a server leads to the
            // deferred engine; tables then queue in OpenEngine until the watch reports an answer.
            if (const std::optional<QByteArray> server = ServerConnectionInfo(ServerSettingsPath(DatabasePath())))
                OpenServer(*server, PgEngine::Connect::Later);
            return;
        } catch (const EDatabaseLocked& e) {
            if (!CurrentPrompts().AskToRetry(e.Message() + QStringLiteral("\n\nПовторить попытку? Если нет, "
                                                                          "программа откроется без данных."))) {
                // Later Open calls pass a busy timeout of 0 to SqliteEngine, so tables fail at
                // once instead of waiting on the lock each time.
                waitForLock_ = false;
                failureSaid_ = e.Message();
                return;
            }
        } catch (const std::exception& e) {
            ReportLoadError(e);
            failureSaid_ = rtl::MessageOf(e);
            // The tables the description opens next do not try again: a server that wants a
            // sign-in would ask once per table, one that does not answer keep each waiting.
            startFailed_ = true;
            // Cleared on the next event-loop turn, after the tables streamed in the same load have
            // had their OpenEngine attempts aborted.
            QTimer::singleShot(0, this, [this] { startFailed_ = false; });
            return;
        }
    }
}

// Resolved at each call, so a relative name follows the current directory as it is when asked;
// empty when the string has no data source.
QString TADOConnection::DatabasePath() const
{
    const QString file = ParseConnectionString(connectionString_).value(QStringLiteral("data source"));
    if (file.isEmpty())
        return QString();
    return QDir::current().absoluteFilePath(file);
}

// Checks run in order: provider, data source, then server settings beside the path, which take
// precedence over the SQLite file. An open connection returns at once.
void TADOConnection::Open()
{
    if (Connected())
        return;
    const QMap<QString, QString> settings = ParseConnectionString(connectionString_);
    const QString provider = settings.value(QStringLiteral("provider"));
    if (!IsSqliteProvider(provider))
        throw rtl::EDatabaseError(QStringLiteral("Provider \"%1\" is not available").arg(provider));
    const QString path = DatabasePath();
    if (path.isEmpty())
        throw rtl::EDatabaseError(QStringLiteral("The connection string names no data source"));
    // Taken before the engine is chosen, because both the server and the SQLite branch need it.
    const bool readRequested = ReadRequested();
    if (const std::optional<QByteArray> server = ServerConnectionInfo(ServerSettingsPath(path))) {
        OpenServer(*server, PgEngine::Connect::Now);
        return;
    }
    engine_ = std::make_unique<SqliteEngine>(path, readRequested, waitForLock_ ? SqliteEngine::BusyTimeoutMs : 0);
    const QString damage = engine_->Damage();
    // Damage forces read-only even when writing was asked for.
    readOnly_ = readRequested || engine_->ReadOnlyFile() || !damage.isEmpty();
    // Said once, when the file opens, rather than at the first refused post.
    if (!damage.isEmpty())
        ReportLoadError(rtl::EDatabaseError(DamagedMessage(path, damage)));
    else if (readOnly_ && !readRequested)
        ReportLoadError(rtl::EDatabaseError(ReadOnlyMessage(path)));
}

bool TADOConnection::ReadRequested() const
{
    const QString mode = ParseConnectionString(connectionString_).value(QStringLiteral("mode"));
    // Either the Mode property or a "Mode=Read" pair requests reading; the comparison is
    // whole-string, so "ReadWrite" does not count.
    return mode_ == cmRead || mode.compare(QLatin1String("Read"), Qt::CaseInsensitive) == 0;
}

QString TADOConnection::ServerAwayMessage(const QString& failure) const
{
    return QStringLiteral("%1.\n\nПроверьте, что компьютер-сервер включён и PostgreSQL на нём запущен, что этот "
                          "компьютер подключён к сети лаборатории и что в файле «%2» верно указаны адрес сервера "
                          "(host), порт (port) и имя базы данных (database).")
        .arg(failure, QDir::toNativeSeparators(ServerSettingsPath(DatabasePath())));
}

// With Connect::Now the server is treated as answered at once. With Later, awaitingServer_ stays
// set until the watch's second callback fires; that callback checks the flag, so later
// reconnections do not reopen tables. The watch is parented to this connection and deleted in
// Close.
void TADOConnection::OpenServer(const QByteArray& conninfo, PgEngine::Connect when)
{
    engine_ = std::make_unique<PgEngine>(conninfo, ReadRequested(), when);
    awaitingServer_ = true;
    watch_ = new ServerWatch(
        *engine_, [this](const QList<ExternalChange>& changes) { ChangesArrived(changes); },
        [this] {
            if (awaitingServer_)
                ServerAnswered();
        },
        this);
    if (when == PgEngine::Connect::Now)
        ServerAnswered();
}

// Recomputes read-only for the server engine and opens the queued tables. Each table's failure is
// reported on its own, so one bad table does not stop the rest.
void TADOConnection::ServerAnswered()
{
    awaitingServer_ = false;
    failureSaid_.clear();
    readOnly_ = ReadRequested() || engine_->ReadOnlyFile();
    if (readOnly_ && !ReadRequested())
        ReportLoadError(rtl::EDatabaseError(static_cast<PgEngine&>(*engine_).ReadOnlyMessage()));
    // The tables the start meant to open, in their order, so that details follow their masters.
    const QList<QPointer<TADOTable>> waiting = std::exchange(tablesAwaitingServer_, {});
    for (const QPointer<TADOTable>& table : waiting) {
        // A QPointer that became null means the table was deleted while waiting.
        if (!table)
            continue;
        try {
            table->Open();
        } catch (const std::exception& e) {
            ReportLoadError(e);
        }
    }
}

void TADOConnection::ChangesArrived(const QList<ExternalChange>& changes)
{
    // Changes accumulate here while an edit postpones applying them, and one ApplyChanges pass
    // takes them all.
    changes_.append(changes);
    ApplyChanges();
}

// Any table of this connection in edit or insert postpones the whole batch. A single lazily made
// 50 ms timer is restarted on each try until no table is editing.
void TADOConnection::ApplyChanges()
{
    for (const QPointer<TADOTable>& table : std::as_const(tables_)) {
        if (table && (table->State() == dsEdit || table->State() == dsInsert)) {
            // Checked again shortly: the edit ends with a post or a cancel.
            if (!changesTimer_) {
                changesTimer_ = new QTimer(this);
                changesTimer_->setSingleShot(true);
                changesTimer_->setInterval(50);
                connect(changesTimer_, &QTimer::timeout, this, &TADOConnection::ApplyChanges);
            }
            changesTimer_->start();
            return;
        }
    }
    // Many rows of one table are read faster with the whole table.
    constexpr qsizetype RowsWorthATable = 50;
    QHash<QString, QList<RowValues>> rowsOfTable;
    QSet<QString> wholeTables;
    for (const ExternalChange& change : std::as_const(changes_)) {
        // The entry is created even for whole-table changes, so the contains() check below still
        // finds those tables.
        QList<RowValues>& rows = rowsOfTable[change.table];
        // Example: 60 keyed changes to one table. The first 50 keys are collected; from the 51st,
        // rows.size() is 50, so the table is marked whole and refreshed entirely.
        if (change.key.isEmpty() || rows.size() >= RowsWorthATable)
            wholeTables.insert(change.table);
        else
            rows.append(change.key);
    }
    // Changes for tables that are not open are dropped here, not kept.
    changes_.clear();
    // Iterating a copy keeps the loop steady if a refresh adds or removes tables from tables_.
    const QList<QPointer<TADOTable>> tables = tables_;
    for (const QPointer<TADOTable>& table : tables) {
        if (!table || !table->Active() || !rowsOfTable.contains(table->TableName()))
            continue;
        try {
            if (wholeTables.contains(table->TableName())) {
                table->Refresh(true);
            } else {
                // Checked per row because a RefreshRow can leave the table closed or deleted.
                for (const RowValues& key : rowsOfTable.value(table->TableName()))
                    if (table && table->Active())
                        table->RefreshRow(key);
            }
        } catch (const std::exception&) {
            // Nobody asked for this refresh: a failure shows at the user's next action.
        }
    }
}

// Sent to every active table, so each one's controls learn that editing is now refused. Writing
// schedules it through a zero-delay timer, after the failing action has unwound.
void TADOConnection::DamageFound()
{
    const QList<QPointer<TADOTable>> tables = tables_;
    for (const QPointer<TADOTable>& table : tables)
        if (table && table->Active())
            table->DataEvent(TDataEvent::EditingChanged);
}

// Tables close first, while the engine they read from still exists. The watch, pending changes and
// server queue go next, and the engine last. failureSaid_ and readOnly_ are left as they are.
void TADOConnection::Close()
{
    const QList<QPointer<TADOTable>> tables = tables_;
    for (const QPointer<TADOTable>& table : tables)
        if (table)
            table->Close();
    delete watch_;
    watch_ = nullptr;
    changes_.clear();
    awaitingServer_ = false;
    tablesAwaitingServer_.clear();
    engine_.reset();
}

bool TADOConnection::ReadOnly() const
{
    // Damage found only when a table is read counts as well.
    return readOnly_ || (engine_ && !engine_->Damage().isEmpty());
}

QString TADOConnection::DamageMessage() const
{
    // Without an engine no damage is known, and the message is empty.
    const QString damage = engine_ ? engine_->Damage() : QString();
    return damage.isEmpty() ? QString() : DamagedMessage(DatabasePath(), damage);
}

Engine& TADOConnection::GetEngine() const
{
    if (!engine_)
        throw rtl::EDatabaseError(rtl::ComponentMessage(Name(), QStringLiteral("Connection is not open")));
    return *engine_;
}

TADOTable::TADOTable(ui::TComponent* owner) : TDataSet(owner) {}

// connection_ is a QPointer, so a connection already deleted is skipped.
TADOTable::~TADOTable()
{
    if (connection_)
        connection_->tables_.removeAll(this);
}

void TADOTable::CheckInactive(const QString& property) const
{
    if (Active())
        Fail(QStringLiteral("Cannot change %1 of an open dataset").arg(property));
}

// Keeps the connection's tables_ in step: removed from the old connection, added to the new one.
// An unchanged connection returns early, so no duplicate entry is added.
void TADOTable::SetConnection(TADOConnection* connection)
{
    if (connection == connection_)
        return;
    CheckInactive(QStringLiteral("Connection"));
    if (connection_)
        connection_->tables_.removeAll(this);
    connection_ = connection;
    if (connection_)
        connection_->tables_.append(this);
}

void TADOTable::SetTableName(const QString& name)
{
    CheckInactive(QStringLiteral("TableName"));
    tableName_ = name;
}

void TADOTable::SetMasterSource(TDataSource* source)
{
    // Only a direct self-reference is caught here.
    if (source && source->DataSet() == this)
        Fail(QStringLiteral("Circular datalinks are not allowed"));
    masterLink_.SetDataSource(source);
}

void TADOTable::SetMasterFields(const QString& names)
{
    CheckInactive(QStringLiteral("MasterFields"));
    masterFields_ = names;
    // Resolved at once, so a master that is already open gets its fields without waiting for its
    // next activation.
    masterLink_.FindFields();
}

void TADOTable::SetIndexFieldNames(const QString& names)
{
    CheckInactive(QStringLiteral("IndexFieldNames"));
    indexFieldNames_ = names;
}

bool TADOTable::CanModify() const
{
    return TDataSet::CanModify() && !readOnly_ && lockType_ != ltReadOnly && connection_
        && !connection_->ReadOnly();
}

// Returns the connection's engine, opening it on first use. Each distinct failure message goes to
// the user once; tables that meet the same failure afterwards abort with an empty EAbort instead.
Engine& TADOTable::OpenEngine()
{
    if (!connection_)
        Fail(QStringLiteral("Missing Connection or ConnectionString"));
    // Waiting for the server the program started without: opened once it answers.
    if (connection_->awaitingServer_) {
        // The contains check keeps a table queued once, however often it tries to open.
        if (!connection_->tablesAwaitingServer_.contains(this))
            connection_->tablesAwaitingServer_.append(this);
        throw rtl::EAbort(QString());
    }
    // Only blocks until something connects, so a later successful Open lets tables through.
    if (connection_->startFailed_ && !connection_->Connected())
        throw rtl::EAbort(QString());
    try {
        connection_->Open();
    } catch (const rtl::Exception& e) {
        // Told once already: the table stays closed without a word more.
        if (!e.Message().isEmpty() && e.Message() == connection_->failureSaid_)
            throw rtl::EAbort(QString());
        connection_->failureSaid_ = e.Message();
        throw;
    }
    // Cleared on success, so the same failure recurring later is reported again.
    connection_->failureSaid_.clear();
    if (connection_->watch_)
        connection_->watch_->LookSoon();
    return connection_->GetEngine();
}

TableRows TADOTable::ReadData()
{
    TableRows data = OpenEngine().ReadRows(tableName_);
    // Cached for the writes and row refreshes, which pass these columns to the engine.
    columns_ = data.columns;
    return data;
}

// Damage is compared before and after the write, so only the write that first meets it schedules
// DamageFound. The scheduling is deferred, so it runs after the exception has reached the user's
// action, and the original exception is rethrown unchanged.
template <typename Write>
auto TADOTable::Writing(Write write)
{
    Engine& engine = OpenEngine();
    const bool wasDamaged = !engine.Damage().isEmpty();
    try {
        return write(engine);
    } catch (...) {
        if (!wasDamaged && !engine.Damage().isEmpty() && connection_)
            QTimer::singleShot(0, connection_, &TADOConnection::DamageFound);
        throw;
    }
}

StoredRow TADOTable::InsertRow(const RowValues& values)
{
    return Writing([&](Engine& engine) { return engine.Insert(tableName_, columns_, values); });
}

StoredRow TADOTable::UpdateRow(const StoredRow& original, const RowValues& values)
{
    return Writing([&](Engine& engine) { return engine.Update(tableName_, columns_, original, values); });
}

void TADOTable::DeleteRow(const StoredRow& original)
{
    Writing([&](Engine& engine) { engine.Delete(tableName_, columns_, original); });
}

// Key values are matched to the key columns (keyPosition > 0) in columns_ order, not in
// keyPosition order. Example: an integer key arriving as 42.0 becomes qint64 42. Either too few or
// too many values fail. A row no longer found is passed to MergeRow as nullopt.
void TADOTable::RefreshRow(const RowValues& key)
{
    // A notification carries numbers without their kind: the key's fields give it back.
    RowValues typed;
    for (const ColumnInfo& c : std::as_const(columns_)) {
        if (c.keyPosition == 0)
            continue;
        if (typed.size() >= key.size())
            Fail(QStringLiteral("Ключ строки не совпадает с ключом таблицы"));
        const QVariant& v = key[typed.size()];
        typed.append(c.type == ftInteger ? QVariant(qint64(v.toDouble()))
                     : c.type == ftFloat ? QVariant(v.toDouble())
                                         : QVariant(v.toString()));
    }
    if (typed.size() != key.size())
        Fail(QStringLiteral("Ключ строки не совпадает с ключом таблицы"));
    StoredRow row;
    const bool found = OpenEngine().ReadRowByKey(tableName_, columns_, typed, &row);
    MergeRow(typed, found ? std::optional<StoredRow>(std::move(row)) : std::nullopt);
}

// Compares the stored values read now with those the cursor holds; a vanished row also counts as
// changed. Only a browsing cursor takes in the new row. A table without key columns is refreshed
// whole, since no key can locate the row.
bool TADOTable::CurrentRowChangedElsewhere()
{
    CheckActive();
    const std::optional<StoredRow> current = CurrentStored();
    if (!current)
        return false;
    StoredRow row;
    const bool found = OpenEngine().ReadRowAgain(tableName_, columns_, *current, &row);
    if (found && row.values == current->values)
        return false;
    if (State() == dsBrowse) {
        RowValues key;
        for (qsizetype i = 0; i < columns_.size(); ++i)
            if (columns_[i].keyPosition > 0)
                key.append(current->values[i]);
        if (key.isEmpty())
            Refresh();
        else
            MergeRow(key, found ? std::optional<StoredRow>(std::move(row)) : std::nullopt);
    }
    return true;
}

QList<int> TADOTable::FieldIndexes(const QString& names) const
{
    QList<int> indexes;
    // Empty parts are skipped and names trimmed; order is kept, since PrepareCursor pairs position
    // i with master field i.
    for (const QString& name : names.split(u';', Qt::SkipEmptyParts))
        indexes.append(FieldByName(name.trimmed())->Index());
    return indexes;
}

void TADOTable::PrepareCursor()
{
    const QList<int> keys = FieldIndexes(indexFieldNames_);
    // Example: MasterFields "A;B" with IndexFieldNames "K" fails, because there is no second key
    // field to compare B with.
    if (masterFields_.split(u';', Qt::SkipEmptyParts).size() > keys.size())
        Fail(QStringLiteral("IndexFieldNames must name a key field for each of MasterFields"));
    SetSortFields(keys);
    condition_ = MasterCondition();
    masterFilter_ = condition_ ? FilterText(*condition_) : QString();
    SetRange(condition_);
}

std::optional<RowValues> TADOTable::MasterCondition() const
{
    // nullopt, meaning all rows, when the link is inactive or MasterFields names nothing.
    if (!masterLink_.Active() || masterLink_.fields.isEmpty())
        return std::nullopt;
    RowValues values;
    for (TField* f : masterLink_.fields)
        values.append(f->Value());
    return values;
}

// Builds one "(name=value)" term per key, joined by AND. Names come from the detail's sort fields
// and the date check from the master's field. Example: "Lot No" with qint64 7 gives "([Lot
// No]=7)"; text O'Neil gives "(Name=#O'Neil#)".
QString TADOTable::FilterText(const RowValues& values) const
{
    QStringList parts;
    for (qsizetype i = 0; i < values.size(); ++i) {
        QString name = Fields()[SortFields()[i]]->FieldName();
        if (name.contains(u' '))
            name = u'[' + name + u']';
        const QVariant& v = values[i];
        QString text;
        if (v.isNull()) {
            text = QStringLiteral("Null");
        } else if (v.typeId() == QMetaType::LongLong) {
            text = QString::number(v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            text = QString::number(v.toDouble(), 'g', 15);
        } else {
            text = v.toString();
            const bool date = masterLink_.fields[i]->DataType() == ftDate;
            const QChar delimiter = date || text.contains(u'\'') ? u'#' : u'\'';
            text = delimiter + text + delimiter;
        }
        parts.append(u'(' + name + u'=' + text + u')');
    }
    return parts.join(QStringLiteral(" AND "));
}

// Returns early when the master's key values are unchanged, so scrolling within the same key does
// not disturb the detail. Otherwise any edit is posted first, unless it is an untouched new
// record. The range and filter are then recomputed and views are told.
void TADOTable::MasterChanged()
{
    if (!Active())
        return;
    // A new record the user started and typed nothing into follows the master: it becomes
    // the new master's record instead of being dropped under the user's hands.
    const bool carryNew = UntouchedNewRecord();
    if (!carryNew)
        CheckBrowseMode();
    const std::optional<RowValues> condition = MasterCondition();
    // The values decide, not the filter text: a name holding both "'" and "#" would make
    // that text ambiguous.
    auto same = [](const RowValues& a, const RowValues& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].isNull() != b[i].isNull() || CompareValues(a[i], b[i]) != 0)
                return false;
        return true;
    };
    // Both nullopt counts as unchanged; only one present counts as changed.
    if (condition.has_value() == condition_.has_value() && (!condition || same(*condition, *condition_)))
        return;
    // Keyless means no condition at all, or any null among the master's values.
    const bool keyless = !condition || std::any_of(condition->begin(), condition->end(),
                                                   [](const QVariant& v) { return v.isNull(); });
    // Without a key the new record would belong to no master: it is dropped, and the caller
    // is told.
    if (carryNew && keyless)
        Cancel();
    // The new range is set before RestartNewRecord, so the restarted record takes the new master's
    // key through InitNewRecord.
    condition_ = condition;
    masterFilter_ = condition_ ? FilterText(*condition_) : QString();
    SetRange(condition_);
    if (carryNew && !keyless)
        RestartNewRecord();
    DataEvent(TDataEvent::DataSetChanged);
    // Thrown only after the range and views are updated, so the detail already shows the new
    // master when the caller hears of the cancel.
    if (carryNew && keyless)
        throw rtl::EDatabaseError(tr("Новая запись отменена, ничего не сохранено: у выбранной записи таблицы «%1» "
                                     "не заполнено поле «%2», по которому к ней относятся записи таблицы «%3»")
                                      .arg(MasterTableName(), masterFields_, TableName()));
}

QString TADOTable::MasterTableName() const
{
    // Empty when the master's dataset is not a TADOTable.
    const auto* master = qobject_cast<const TADOTable*>(masterLink_.DataSet());
    return master ? master->TableName() : QString();
}

// Copies each master value into the detail's matching index field, e.g. master Code into detail
// ItemCode.
void TADOTable::InitNewRecord(RowValues& values)
{
    if (!masterLink_.Active() || masterLink_.fields.isEmpty())
        return;
    for (qsizetype i = 0; i < masterLink_.fields.size(); ++i)
        values[SortFields()[i]] = masterLink_.fields[i]->Value();
}

// The fields are built aside and assigned at the end, so a lookup that throws leaves fields empty
// rather than half-filled.
void TADOTable::MasterLink::FindFields()
{
    fields.clear();
    if (!Active())
        return;
    QList<TField*> found;
    for (const QString& name : detail_->masterFields_.split(u';', Qt::SkipEmptyParts))
        found.append(DataSet()->FieldByName(name.trimmed()));
    fields = found;
}

// MasterChanged runs even when a field lookup failed, so the detail drops its old range before the
// failure is rethrown.
void TADOTable::MasterLink::ActiveChanged()
{
    std::exception_ptr failure;
    try {
        FindFields();
    } catch (...) {
        failure = std::current_exception();
    }
    detail_->MasterChanged();
    if (failure)
        std::rethrow_exception(failure);
}

void TADOTable::MasterLink::RecordChanged(TField* field)
{
    // A null field means the whole record changed.
    if (!field || fields.contains(field))
        detail_->MasterChanged();
}

// Ignores changes to master fields the link does not use. BeforeChange runs only after a
// successful post, so a refused post throws before the master moves.
void TADOTable::MasterLink::DataSetChanging(TField* field)
{
    if (field && !fields.contains(field))
        return;
    // The detail leaves editing before its master changes, so that a record it cannot post
    // keeps the master where it is instead of leaving the detail behind on the old one. A new
    // record nothing was typed into follows the master instead (MasterChanged).
    if (!detail_->Active())
        return;
    if (!detail_->UntouchedNewRecord())
        detail_->CheckBrowseMode();
    detail_->BeforeChange();
}

}  // namespace db
