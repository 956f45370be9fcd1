// The data layer against bare SQLite on databases of 10,000, 100,000 and 1,000,000 test
// records over 1,000 kinds (with --quick, the first two only); then, unless --local, the same
// databases on a throw-away local PostgreSQL server against bare libpq. Prints each figure with its baseline
// measured in the same run, and their ratio, ending with a table of the ratios by size.

#include "PgTestServer.h"
#include "db/ADO.h"
#include "db/PgEngine.h"
#include "db/ServerCopy.h"
#include "db/SqliteEngine.h"
#include "history/EngineChangeLog.h"
#include "history/HistoryCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <map>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// Every database has this many kinds, whatever its number of test records; BuildDatabase names
// them «Средство защиты № 0000» to «№ 0999».
constexpr int Kinds = 1000;
// The size the kind switch, the posts and the server's latency are measured on.
constexpr int Records = 100000;
// The number of random moves of the kinds cursor timed in main, each also run as the four matching
// indexed queries.
constexpr int Switches = 2000;

// The figures by size, and what each should reach.
struct Figure {
    const char* name;
    // Upper bound printed beside each ratio as its goal; nothing here enforces it.
    double goal;
    // Ratio by number of test records, filled by the measuring functions and printed by
    // PrintTable; a size with no entry prints as a dash.
    std::map<int, double> ratios;
};
Figure openFigure{"open all ten cursors, connected / bare sqlite3_step read", 1.3, {}};
Figure startUpFigure{"connect, check and open / bare sqlite3_step read", 1.5, {}};
Figure memoryFigure{"memory held by the open cursors / file size", 1.5, {}};
Figure serverFigure{"server: open all ten cursors / bare libpq read", 1.3, {}};

// The ten tables in cursor order; the last two repeat the first two, so the bare reads read those
// two tables twice, just as the ten cursors do.
const char* const TableNames[] = {"Организация", "защитное средство", "дата", "Токи и напряжения", "заключение",
                                   "Испытание провел", "Порогток", "Ток", "Организация", "защитное средство"};

void Check(int rc, sqlite3* db)
{
    // sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, so both are accepted beside
    // SQLITE_OK.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The demo schema, then the kinds, their details and the test records.
void BuildDatabase(const QString& path, int records = Records)
{
    QFile demo(QStringLiteral(OVAST_DEMO_SQL));
    if (!demo.open(QIODevice::ReadOnly))
        throw std::runtime_error("demo.sql not found");
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db);
    // The demo script runs first, so the inserts below land in the program's own schema.
    Check(sqlite3_exec(db, demo.readAll().constData(), nullptr, nullptr, nullptr), db);
    // All inserts share one transaction; committing each insert on its own would make the
    // million-record build far slower.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    auto prepare = [db](const char* sql) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
        return s;
    };
    // ?1 fills both columns, so each kind's «Организация» equals its «Средство», and following the
    // kinds by either field selects the same kind.
    sqlite3_stmt* kind = prepare(R"(INSERT INTO "защитное средство" ("Средство", "Организация") VALUES (?1, ?1))");
    // Each kind gets a periodicity of 180 + k % 900: kind 7 gets 187, kind 950 gets 230.
    sqlite3_stmt* params = prepare(R"(INSERT INTO "Токи и напряжения" ("Средство", "изолирующая часть", "время",
        "Рабочая часть", "время 2", "Специальные требования", "Переодичность") VALUES (?1, '6 кВ', '1 мин', NULL, NULL,
        'Перед испытанием проверить на проколы', 180 + ?2 % 900))");
    sqlite3_stmt* threshold = prepare(R"(INSERT INTO "Порогток" ("Средство", "Порог ажигания") VALUES (?1, ?2))");
    sqlite3_stmt* current = prepare(R"(INSERT INTO "Ток" ("Средство", "Ток утечки через изделие") VALUES (?1, 'не более 6 мА'))");
    sqlite3_stmt* record = prepare(R"(INSERT INTO "дата" ("Средство", "№", "колличество", "дата") VALUES (?1, ?2, ?3, '2025-06-01'))");
    auto run = [db](sqlite3_stmt* s) {
        Check(sqlite3_step(s), db);
        sqlite3_reset(s);
    };
    // The names stay alive until the statements are finalized, because SQLITE_STATIC binds keep
    // the pointer without copying the text.
    std::vector<QByteArray> names;
    for (int k = 0; k < Kinds; ++k)
        names.push_back(QStringLiteral("Средство защиты № %1").arg(k, 4, 10, QLatin1Char('0')).toUtf8());
    for (int k = 0; k < Kinds; ++k) {
        const QByteArray& name = names[k];
        sqlite3_bind_text(kind, 1, name.constData(), -1, SQLITE_STATIC);
        run(kind);
        sqlite3_bind_text(params, 1, name.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_int(params, 2, k);
        run(params);
        for (const char* value : {"не более 90 В", "не более 50 В"}) {
            sqlite3_bind_text(threshold, 1, name.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(threshold, 2, value, -1, SQLITE_STATIC);
            run(threshold);
        }
        sqlite3_bind_text(current, 1, name.constData(), -1, SQLITE_STATIC);
        run(current);
    }
    // A fixed seed makes every run spread the records over the kinds in the same way.
    std::mt19937 random(7);
    for (int r = 0; r < records; ++r) {
        const QByteArray number = QByteArray::number(r + 1);
        sqlite3_bind_text(record, 1, names[random() % Kinds].constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(record, 2, number.constData(), -1, SQLITE_STATIC);
        // Record r gets number r + 1 and a quantity cycling through 1..20: r = 0 gives 1, r = 19
        // gives 20, r = 20 gives 1 again.
        sqlite3_bind_int(record, 3, 1 + r % 20);
        run(record);
    }
    for (sqlite3_stmt* s : {kind, params, threshold, current, record})
        sqlite3_finalize(s);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// Reads every column of every row of the ten tables with a bare step loop.
double BareRead(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // A sum taken from every value, so the reads cannot be dropped as unused; the comparison with
    // 42 below exists only to use it.
    qint64 touched = 0;
    for (const char* table : TableNames) {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = QByteArray("SELECT * FROM \"") + table + '"';
        Check(sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr), db);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER: touched += sqlite3_column_int64(s, c); break;
                case SQLITE_FLOAT: touched += qint64(sqlite3_column_double(s, c)); break;
                // A text adds its length and its first byte; an empty text still has its
                // terminating zero to read.
                case SQLITE_TEXT: touched += sqlite3_column_bytes(s, c) + sqlite3_column_text(s, c)[0]; break;
                default: break;
                }
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (touched == 42)
        std::printf(" ");
    return ms;
}

// Reads every column of every row of the ten tables from the server with bare libpq.
double BareServerRead(const QByteArray& conninfo)
{
    QElapsedTimer timer;
    timer.start();
    // The connection is made inside the timing, matching the server cursors, which MedianOpenTimes
    // times together with their connection.
    PGconn* conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(conn));
    // UTF-8 on the client, so the Cyrillic table names in the queries reach the server as written.
    PQsetClientEncoding(conn, "UTF8");
    qint64 touched = 0;
    for (const char* table : TableNames) {
        const QByteArray sql = QByteArray("SELECT * FROM \"") + table + '"';
        PGresult* result = PQexec(conn, sql.constData());
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQresultErrorMessage(result));
        for (int r = 0; r < PQntuples(result); ++r)
            for (int c = 0; c < PQnfields(result); ++c)
                if (!PQgetisnull(result, r, c))
                    touched += PQgetlength(result, r, c) + PQgetvalue(result, r, c)[0];
        PQclear(result);
    }
    PQfinish(conn);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (touched == 42)
        std::printf(" ");
    return ms;
}

// Ten table cursors on one connection, each with its data source, four of them details that follow
// the kinds cursor.
struct Module {
    explicit Module(const QString& path)
    {
        // Every component is given root as its owner; root is declared first among the members, so
        // it already exists when the constructor body runs.
        connection = new db::TADOConnection(&root);
        connection->SetName(QStringLiteral("ADOConnection1"));
        connection->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
        for (int i = 0; i < 10; ++i) {
            auto* t = new db::TADOTable(&root);
            t->SetName(QStringLiteral("ADOTable%1").arg(i + 1));
            t->SetConnection(connection);
            t->SetTableName(QString::fromUtf8(TableNames[i]));
            auto* s = new db::TDataSource(&root);
            s->SetDataSet(t);
            tables.push_back(t);
            sources.push_back(s);
        }
        // Tables 2, 3, 6 and 7 («дата», «Токи и напряжения», «Порогток», «Ток») follow the kinds
        // cursor through sources[1]; «дата» links by «Организация», the others by «Средство», and
        // BuildDatabase gives both fields the same value.
        for (int detail : {2, 3, 6, 7}) {
            tables[detail]->SetMasterFields(detail == 2 ? QStringLiteral("Организация") : QStringLiteral("Средство"));
            tables[detail]->SetIndexFieldNames(QStringLiteral("Средство"));
            tables[detail]->SetMasterSource(sources[1]);
        }
    }
    void Open()
    {
        // The connection opens first, then the ten tables in order, so the kinds cursor opens
        // before the details that follow it.
        connection->Open();
        for (db::TADOTable* t : tables)
            t->Open();
    }
    ui::TComponent root;
    db::TADOConnection* connection;
    std::vector<db::TADOTable*> tables;
    std::vector<db::TDataSource*> sources;
};

double Median(std::vector<double> v)
{
    // v is taken by value, so sorting leaves the caller's vector alone; an even count gives the
    // upper middle: {3, 1, 2, 5} sorts to {1, 2, 3, 5} and gives 3.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians over several runs of opening the ten cursors on `path` and of `bareRead`, in ms,
// taken in turns so that both meet the same state of the machine. The connection is opened
// before the timing starts when `connected`; else it is timed with the cursors.
std::pair<double, double> MedianOpenTimes(const QString& path, const std::function<double()>& bareRead, int runs,
                                          bool connected)
{
    std::vector<double> bare;
    std::vector<double> cursors;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(bareRead());
        // The Module is built before the clock starts, so only opening is timed, not creating the
        // components.
        Module m(path);
        if (connected)
            m.connection->Open();
        QElapsedTimer timer;
        timer.start();
        m.Open();
        cursors.push_back(timer.nsecsElapsed() / 1e6);
    }
    return {Median(cursors), Median(bare)};
}

// Memory the process holds in RAM: the heap and whatever is mapped beside it, as touched.
size_t HeapInUse()
{
    // statm holds page counts and its second field is the resident set; 25,000 resident pages of
    // 4,096 bytes come to 102,400,000 bytes.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        throw std::runtime_error("/proc/self/statm cannot be read");
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return size_t(fields.value(1).toLongLong()) * size_t(sysconf(_SC_PAGESIZE));
}

// Milliseconds per post of one edited field through the data layer, `posts` of them.
double PostMs(db::Engine& engine, const QString& table, int posts)
{
    // The whole table is read once, outside the timing, and its first row is the one edited.
    db::TableData data = engine.ReadTable(table);
    db::StoredRow row = data.rows.front();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < posts; ++i) {
        db::RowValues values = row.values;
        values[2] = QStringLiteral("№ %1").arg(i);
        // Each update gets the row the previous one returned, so every post starts from the state
        // the last one stored; field 2 gets a new text each time, «№ 0», «№ 1» and so on, so every
        // post changes the value.
        row = engine.Update(table, data.columns, row, values);
    }
    return timer.nsecsElapsed() / 1e6 / posts;
}

// Posts with their history against posts without it, alternating so that both meet the
// same disk; median of the rounds.
void PostsWithHistory(db::Engine& engine, const char* where)
{
    std::vector<double> with, without;
    // Seven rounds of 20 posts on «дата»: a null change log switches the history off, and
    // KeepHistoryOfChanges switches it back on.
    for (int round = 0; round < 7; ++round) {
        db::InstallChangeLog(nullptr);
        without.push_back(PostMs(engine, QStringLiteral("дата"), 20));
        history::KeepHistoryOfChanges();
        with.push_back(PostMs(engine, QStringLiteral("дата"), 20));
    }
    // History is left off, so the measurements that follow run without it.
    db::InstallChangeLog(nullptr);
    std::printf("post of an edited record %s: with its history %.2f ms, without %.2f ms; ratio %.2f (goal <= 1.3)\n",
                where, Median(with), Median(without), Median(with) / Median(without));
}

// A history of a million rows, chained as the program chains them, written in one go.
void BuildHistory(const QString& path, int rows)
{
    // A database of 1,000 records is enough, since only the history table needs to be large.
    BuildDatabase(path, 1000);
    {
        db::SqliteEngine engine(path, false);
        history::KeepHistoryOfChanges();
        // One real post with history on gives the history table a row and hash made by the program
        // itself, and the bulk rows chain from it.
        PostMs(engine, QStringLiteral("дата"), 1);
        db::InstallChangeLog(nullptr);
    }
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_stmt* last = nullptr;
    // The newest row's code and hash are where the chain continues.
    Check(sqlite3_prepare_v2(db, R"(SELECT "Код", "Хеш" FROM "История изменений" ORDER BY "Код" DESC LIMIT 1)", -1,
                             &last, nullptr), db);
    Check(sqlite3_step(last), db);
    history::Row row;
    row.code = sqlite3_column_int64(last, 0);
    QString previous = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(last, 1)));
    sqlite3_finalize(last);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    // Column four stays NULL; the code goes to ?1 and the nine texts to ?2..?10 in the order of
    // `texts`.
    Check(sqlite3_prepare_v2(db, R"(INSERT INTO "История изменений" VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10))",
                             -1, &insert, nullptr), db);
    row.time = QStringLiteral("2026-12-01T08:00:00.000Z");
    row.user = QStringLiteral("laborant");
    row.table = QStringLiteral("дата");
    row.action = history::kEdited;
    row.field = QStringLiteral("№");
    // Starting at 1, rows - 1 rows are appended after the rows the post wrote.
    for (int i = 1; i < rows; ++i) {
        ++row.code;
        // Record numbers cycle through 1..Records: i = 100000 gives record 1 again.
        row.record = QString::number(i % Records + 1);
        row.before = QString::number(i);
        row.after = QString::number(i + 1);
        // Each hash covers the previous hash and this row, so every row depends on all rows before
        // it and the check has to walk them in order.
        row.hash = history::ChainHash(previous, row);
        previous = row.hash;
        const QList<QByteArray> texts = {row.time.toUtf8(), row.user.toUtf8(), row.table.toUtf8(), row.record.toUtf8(),
                                         row.action.toUtf8(), row.field.toUtf8(), row.before.toString().toUtf8(),
                                         row.after.toString().toUtf8(), row.hash.toUtf8()};
        sqlite3_bind_int64(insert, 1, row.code);
        for (int t = 0; t < texts.size(); ++t)
            sqlite3_bind_text(insert, t + 2, texts[t].constData(), int(texts[t].size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// The check of a million history rows, whole and cancelled at its first progress report.
void CheckLargeHistory(const QString& path)
{
    constexpr int Rows = 1000000;
    BuildHistory(path, Rows);
    db::SqliteEngine engine(path, true);
    const std::unique_ptr<history::Sql> sql = history::SqlOf(engine);
    const QString folder = QFileInfo(path).absolutePath() + QStringLiteral("/Протоколы/");
    // Reports in a «Протоколы» folder beside the database are hashed with SHA-256; a file that is
    // not there gives no hash.
    const history::ArchivedReportHash archive = [&folder](qint64, const QString& file) -> std::optional<QString> {
        return QFile::exists(folder + file) ? std::optional<QString>(history::FileSha256(folder + file)) : std::nullopt;
    };
    QElapsedTimer timer;
    timer.start();
    int reports = 0;
    // This progress callback counts the reports and keeps returning true, so the check runs to the
    // end.
    const history::CheckResult whole = history::CheckHistory(*sql, archive, [&](qint64, qint64) { return ++reports > 0; });
    const double wholeMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    // This one returns false at its first report, so rowsChecked shows how far the check got
    // before it stopped.
    const history::CheckResult cancelled = history::CheckHistory(*sql, archive, [](qint64, qint64) { return false; });
    std::printf("check of %lld history rows: %.0f ms, %s, %d progress reports; cancelled after %lld rows in %.1f ms\n",
                static_cast<long long>(whole.rowsChecked), wholeMs, whole.Intact() ? "intact" : "BROKEN", reports,
                static_cast<long long>(cancelled.rowsChecked), timer.nsecsElapsed() / 1e6);
}

// The database of `records` test records at `sqlitePath` copied to the server as `database`;
// the settings file that sends the program there is written into `folder`.
QString CopyToServer(PgTestServer& server, const QString& sqlitePath, int records, const QString& folder)
{
    // The server database is named by size, e.g. bench10000; ServerOpen and main find it by the
    // same name.
    const QString database = QStringLiteral("bench%1").arg(records);
    server.CreateDatabase(database);
    QElapsedTimer copyTimer;
    copyTimer.start();
    db::CopySqliteToServer(sqlitePath, server.ConnInfo(database));
    std::printf("server, %d test records: copied and verified by ovast-pgcopy's function in %.1f s\n", records,
                copyTimer.nsecsElapsed() / 1e9);
    QDir().mkpath(folder);
    server.WriteSettings(folder, database);
    // The path the Module opens, in the folder where the settings file was just written.
    return QDir(folder).filePath(QStringLiteral("ovast 2 ver.mdb"));
}

void ServerOpen(PgTestServer& server, const QString& path, int records)
{
    const QByteArray conninfo = server.ConnInfo(QStringLiteral("bench%1").arg(records));
    // connected is false, so the server connection is timed with the cursors, as BareServerRead
    // times its own; sizes above Records get three runs, the others five.
    const auto [openMs, bareMs] = MedianOpenTimes(path, [&] { return BareServerRead(conninfo); }, records > Records ? 3 : 5,
                                                 false);
    std::printf("server, %d test records: open all ten cursors: %.1f ms; bare libpq read: %.1f ms; ratio %.2f "
                "(goal <= %.1f)\n", records, openMs, bareMs, openMs / bareMs, serverFigure.goal);
    serverFigure.ratios[records] = openMs / bareMs;
}

// Two programs on the server: the time from one program's post to the other's cursor showing it.
void ServerLatency(const QString& path)
{
    // Two Modules, each with its own connection, stand for two programs running at once.
    Module writer(path);
    Module reader(path);
    writer.Open();
    reader.Open();
    constexpr int Posts = 10;
    std::vector<double> latencies;
    for (int post = 0; post < Posts; ++post) {
        // Spreads the posts over kinds 1..999: post 0 gives 1, post 1 gives 98, post 2 gives 195.
        const int kind = 1 + post * 97 % (Kinds - 1);
        // Both programs show the same kind, so their «дата» details hold the same records.
        for (Module* m : {&writer, &reader})
            m->tables[1]->SetRecNo(kind);
        db::TADOTable* written = writer.tables[2];
        db::TADOTable* shown = reader.tables[2];
        // A kind with no test records has nothing to edit and is skipped, so fewer than Posts
        // latencies may be collected.
        if (written->IsEmpty())
            continue;
        db::TField* count = written->FieldByName(QStringLiteral("колличество"));
        const qint64 value = 1000 + post;
        const int countIndex = count->Index();
        QElapsedTimer timer;
        timer.start();
        written->Edit();
        count->SetValue(value);
        written->Post();
        // Polls the reader's first row until it shows the new count, waiting at most 5 ms for
        // events each time; after 5 s it gives up, and that time is recorded like any other.
        while (shown->FieldValueAt(0, countIndex).toLongLong() != value && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latencies.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("server: post in one program until the other shows it (%zu posts on %d test records): "
                "median %.1f ms, worst %.1f ms (goal < 200 ms)\n",
                latencies.size(), Records, Median(latencies), *std::max_element(latencies.begin(), latencies.end()));
}

// Opening the ten cursors, the memory they hold and the start-up with the integrity check, on
// a database of `records` test records.
void LocalFigures(const QString& path, int records)
{
    const qint64 fileSize = QFileInfo(path).size();
    // The million-record size gets three runs, the smaller sizes five.
    const int runs = records > Records ? 3 : 5;
    // The file's check is left to the start-up below.
    const auto [openMs, bareMs] = MedianOpenTimes(path, [&] { return BareRead(path); }, runs, true);
    std::printf("%d test records, file %.1f MB: open all ten cursors, connected: %.1f ms; bare sqlite3_step read: %.1f ms; "
                "ratio %.2f (goal <= %.1f)\n", records, fileSize / 1048576.0, openMs, bareMs, openMs / bareMs,
                openFigure.goal);
    openFigure.ratios[records] = openMs / bareMs;

    // Freed heap goes back to the system first, so the cursors cannot reuse pages already counted
    // in `before`, which would hide them from the difference.
    malloc_trim(0);
    const size_t before = HeapInUse();
    {
        Module module(path);
        module.Open();
        // Taken while the Module is still open: the resident memory gained since `before`.
        const size_t held = HeapInUse() - before;
        std::printf("%d test records: memory held by the open cursors: %.1f MB; file %.1f MB; ratio %.2f "
                    "(goal <= %.1f)\n", records, held / 1048576.0, fileSize / 1048576.0, double(held) / double(fileSize),
                    memoryFigure.goal);
        memoryFigure.ratios[records] = double(held) / double(fileSize);
    }

    // Start-up: connecting with its integrity check, then opening the ten cursors.
    std::vector<double> bare;
    std::vector<double> connect;
    std::vector<double> startUp;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(BareRead(path));
        QElapsedTimer timer;
        // The timer starts before the Module is built and is read twice: once the connection is
        // open with its check, and once the ten cursors are open.
        timer.start();
        Module m(path);
        m.connection->Open();
        connect.push_back(timer.nsecsElapsed() / 1e6);
        m.Open();
        startUp.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("%d test records: connect with integrity check %.1f ms (check budget %d ms); connect, check and open "
                "all ten cursors %.1f ms; bare sqlite3_step read %.1f ms; ratio %.2f (goal <= %.1f)\n",
                records, Median(connect), db::SqliteEngine::QuickCheckBudgetMs, Median(startUp), Median(bare),
                Median(startUp) / Median(bare), startUpFigure.goal);
    startUpFigure.ratios[records] = Median(startUp) / Median(bare);
}

void PrintTable(const std::vector<int>& sizes)
{
    // A label column 52 characters wide, then one column per size, then the goal.
    std::printf("\n%-52s", "ratio against the bare engine");
    for (int size : sizes)
        std::printf(" %10d", size);
    std::printf("   goal\n");
    for (const Figure* f : {&openFigure, &startUpFigure, &memoryFigure, &serverFigure}) {
        std::printf("%-52s", f->name);
        for (int size : sizes) {
            const auto it = f->ratios.find(size);
            // A size with no ratio prints a dash, as every size does for the server figure under
            // --local.
            if (it == f->ratios.end())
                std::printf(" %10s", "-");
            else
                std::printf(" %9.2fx", it->second);
        }
        std::printf("   <= %.1f\n", f->goal);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // --quick drops the million-record size and the large history check; --local stops before the
    // server part.
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const bool local = app.arguments().contains(QStringLiteral("--local"));
    std::vector<int> sizes = {10000, Records};
    if (!quick)
        sizes.push_back(1000000);
    QTemporaryDir dir;
    std::map<int, QString> paths;
    for (int size : sizes) {
        // Each size gets its own folder, because every database uses the same file name «ovast 2
        // ver.mdb».
        paths[size] = dir.filePath(QStringLiteral("%1/ovast 2 ver.mdb").arg(size));
        QDir().mkpath(QFileInfo(paths[size]).absolutePath());
        BuildDatabase(paths[size], size);
    }
    const QString path = paths[Records];
    std::printf("databases of %d kinds\n", Kinds);

    {
        db::SqliteEngine engine(path, false);
        PostsWithHistory(engine, "to the file");
    }
    if (!quick)
        CheckLargeHistory(dir.filePath(QStringLiteral("history.mdb")));

    for (int size : sizes)
        LocalFigures(paths[size], size);

    // A switch of the kinds cursor with its four details following, against the four
    // equivalent indexed queries.
    auto module = std::make_unique<Module>(path);
    module->Open();
    std::mt19937 random(11);
    std::vector<int> targets(Switches);
    for (int& t : targets)
        t = int(random() % Kinds);
    // Cursor 1 is the kinds table; its four details follow each move.
    db::TADOTable* kinds = module->tables[1];
    std::vector<double> switchNs;
    qint64 shown = 0;
    for (int target : targets) {
        QElapsedTimer timer;
        timer.start();
        // Moves by the distance from the current record number, and the time includes the four
        // details following.
        kinds->MoveBy(target - kinds->RecNo());
        switchNs.push_back(double(timer.nsecsElapsed()));
        // Outside the timing, the «дата» count of each kind shown is summed for the average
        // printed below.
        shown += module->tables[2]->RecordCount();
    }

    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    const char* queries[] = {
        R"(SELECT * FROM "дата" WHERE "Средство" = ?1 ORDER BY "Средство")",
        R"(SELECT * FROM "Токи и напряжения" WHERE "Средство" = ?1 ORDER BY "Средство")",
        R"(SELECT * FROM "Порогток" WHERE "Средство" = ?1 ORDER BY "Средство")",
        R"(SELECT * FROM "Ток" WHERE "Средство" = ?1 ORDER BY "Средство")",
    };
    std::vector<sqlite3_stmt*> statements;
    for (const char* q : queries) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v2(db, q, -1, &s, nullptr), db);
        statements.push_back(s);
    }
    std::vector<double> queryNs;
    qint64 rows = 0;
    for (int target : targets) {
        // The same name BuildDatabase gave kind `target`: 42 gives «Средство защиты № 0042».
        const QByteArray name = QStringLiteral("Средство защиты № %1").arg(target, 4, 10, QLatin1Char('0')).toUtf8();
        QElapsedTimer timer;
        timer.start();
        for (sqlite3_stmt* s : statements) {
            sqlite3_bind_text(s, 1, name.constData(), int(name.size()), SQLITE_STATIC);
            // Touching every value keeps the steps from being dropped, and `rows` also shows below
            // whether the queries found anything.
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c)
                    rows += sqlite3_column_type(s, c) == SQLITE_TEXT ? sqlite3_column_bytes(s, c) : 1;
            sqlite3_reset(s);
        }
        queryNs.push_back(double(timer.nsecsElapsed()));
    }
    for (sqlite3_stmt* s : statements)
        sqlite3_finalize(s);
    sqlite3_close(db);

    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum / double(v.size());
    };
    // Times were taken in nanoseconds; dividing by 1,000 gives microseconds.
    const double switchMean = mean(switchNs) / 1000.0;
    const double switchWorst = *std::max_element(switchNs.begin(), switchNs.end()) / 1000.0;
    const double queryMean = mean(queryNs) / 1000.0;
    const double queryWorst = *std::max_element(queryNs.begin(), queryNs.end()) / 1000.0;
    std::printf("switch of kind, four details following (%d switches, %.0f test records shown on average):\n",
                Switches, double(shown) / Switches);
    std::printf("  cursors: mean %.1f us, worst %.1f us; four indexed SELECTs: mean %.1f us, worst %.1f us\n",
                switchMean, switchWorst, queryMean, queryWorst);
    std::printf("  ratio mean %.2f, worst %.2f (goal < 1)\n", switchMean / queryMean, switchWorst / queryWorst);
    // The cursors on the local file are closed before the server part begins.
    module.reset();
    // Queries that found nothing mean the database is not the one the figures assume, and the run
    // fails.
    if (rows == 0)
        return 1;
    if (local) {
        PrintTable(sizes);
        return 0;
    }

    PgTestServer server;
    std::map<int, QString> serverPaths;
    for (int size : sizes)
        serverPaths[size] = CopyToServer(server, paths[size], size, dir.filePath(QStringLiteral("server%1").arg(size)));
    {
        // Posts with and without history, timed on the 100,000-record database on the server.
        db::PgEngine engine(server.ConnInfo(QStringLiteral("bench%1").arg(Records)), false);
        PostsWithHistory(engine, "to the server");
    }
    for (int size : sizes)
        ServerOpen(server, serverPaths[size], size);
    // Latency is measured on the 100,000-record size only.
    ServerLatency(serverPaths[Records]);
    PrintTable(sizes);
    return 0;
}
