// The journal windows on a laboratory's decades of work: journals of 10,000, 100,000 and
// 1,000,000 rows, so that the growth of each cost shows. Opening each window from the click
// until it is painted, each change of a filter and Ctrl+End to the oldest row, against the bare
// indexed SQLite query of the same rows (the page and the count) in the same run; prints both,
// their ratio, and whether the window stays under 100 ms. The first window of the process is
// timed apart: it pays for what is loaded once. Then a thousand pages scrolled: the rows the
// window holds and the memory it grew by.

#include "journal/DueWindow.h"
#include "journal/JournalDatabase.h"
#include "journal/JournalWindow.h"
#include "ui/Application.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTableView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace {

constexpr int Sizes[] = {10000, 100000, 1000000};
constexpr int Customers = 300;
constexpr int Kinds = 40;
// Each item is tested about eight times over the years.
constexpr int RowsPerItem = 8;
constexpr int Runs = 7;
constexpr double GoalMs = 100;
// What opening a window may cost against the bare query of its rows.
constexpr double GoalRatio = 1.5;

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const char* sql)
{
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

QString CustomerName(int n) { return QStringLiteral("ООО «Заказчик %1»").arg(n, 3, 10, QLatin1Char('0')); }
QString KindName(int n) { return QStringLiteral("Средство защиты вида %1").arg(n, 2, 10, QLatin1Char('0')); }

// The program's own table, filled in bulk: the indexes are dropped for the load and made
// again by the program, which then takes in the rows its triggers noted.
void BuildDatabase(const QString& path, int rows)
{
    const int items = std::max(1, rows / RowsPerItem);
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.toUtf8().constData(), &db), db);
    Exec(db, "CREATE TABLE \"Организация\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Организация\" VARCHAR(255))");
    sqlite3_close(db);
    journal::Database(path).EnsureTable();

    Check(sqlite3_open(path.toUtf8().constData(), &db), db);
    Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
    {
        sqlite3_stmt* names = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Журнал'",
                                 -1, &names, nullptr), db);
        std::vector<QByteArray> drop;
        while (sqlite3_step(names) == SQLITE_ROW)
            drop.push_back(QByteArray("DROP INDEX \"") + reinterpret_cast<const char*>(sqlite3_column_text(names, 0)) + '"');
        sqlite3_finalize(names);
        for (const QByteArray& sql : drop)
            Exec(db, sql.constData());
    }
    std::mt19937 random(11);
    std::vector<int> days(rows);
    const QDate first(1996, 1, 1);
    const int span = int(first.daysTo(QDate(2026, 12, 1)));
    for (int& d : days)
        d = int(random() % span);
    std::sort(days.begin(), days.end());

    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO \"Журнал\" (\"Дата испытания\", \"Заказчик\", \"Средство\", \"№\", \"Количество\", "
                             "\"Заключение\", \"Испытание провел\", \"Брак\", \"Дата следующего испытания\", \"Записано\") "
                             "VALUES (?, ?, ?, ?, '1', ?, 'Сидоренко Павел Игоревич', ?, ?, ?)",
                             -1, &insert, nullptr),
          db);
    std::vector<QByteArray> customers, kinds;
    for (int c = 0; c < Customers; ++c)
        customers.push_back(CustomerName(c).toUtf8());
    for (int k = 0; k < Kinds; ++k)
        kinds.push_back(KindName(k).toUtf8());
    const QByteArray good = QStringLiteral("Годно к эксплуатации").toUtf8();
    const QByteArray bad = QStringLiteral("Не годно, изъять из эксплуатации").toUtf8();
    for (int r = 0; r < rows; ++r) {
        const int item = int(random() % items);
        const bool rejected = random() % 100 == 0;
        const QDate date = first.addDays(days[r]);
        const QByteArray tested = date.toString(Qt::ISODate).toUtf8();
        const QByteArray next = date.addDays(365).toString(Qt::ISODate).toUtf8();
        const QByteArray number = QByteArray::number(item);
        const QByteArray written = tested + "T10:00:00";
        sqlite3_bind_text(insert, 1, tested.constData(), int(tested.size()), SQLITE_TRANSIENT);
        const QByteArray& customer = customers[item % Customers];
        const QByteArray& kind = kinds[(item / Customers) % Kinds];
        sqlite3_bind_text(insert, 2, customer.constData(), int(customer.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, kind.constData(), int(kind.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, number.constData(), int(number.size()), SQLITE_TRANSIENT);
        const QByteArray& conclusion = rejected ? bad : good;
        sqlite3_bind_text(insert, 5, conclusion.constData(), int(conclusion.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, rejected);
        if (rejected)
            sqlite3_bind_null(insert, 7);
        else
            sqlite3_bind_text(insert, 7, next.constData(), int(next.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 8, written.constData(), int(written.size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    // The indexes made again, and the rows noted by the triggers taken in.
    journal::Database(path).Count({});
}

// The memory the process holds, in KiB.
long ResidentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * 4;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The time the main thread took and the processor time it used, in milliseconds: on a
// machine shared with other work the first grows with the load, the second much less.
struct Time {
    double wall = 0;
    double cpu = 0;
};

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The median times of `action` over the runs, `prepare` run untimed before each.
Time TimeMs(const std::function<void()>& action, const std::function<void()>& prepare = {})
{
    std::vector<double> walls, cpus;
    for (int i = 0; i < Runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        const double cpu = ThreadCpuMs();
        timer.start();
        action();
        walls.push_back(timer.nsecsElapsed() / 1e6);
        cpus.push_back(ThreadCpuMs() - cpu);
    }
    return {Median(walls), Median(cpus)};
}

// The bare query: a connection of its own, the first page newest first and the count, the
// rows read and dropped.
class Bare {
public:
    explicit Bare(const QString& path)
    {
        Check(sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr), db_);
    }
    ~Bare() { sqlite3_close(db_); }

    void Run(const QString& where, const QString& order, const QStringList& binds,
             const QString& table = QStringLiteral("Журнал"))
    {
        const QString page = QStringLiteral("SELECT * FROM \"%1\" %2 ORDER BY %3 LIMIT 200").arg(table, where, order);
        const QString count = QStringLiteral("SELECT count(*) FROM \"%1\" %2").arg(table, where);
        for (const QString& sql : {page, count}) {
            sqlite3_stmt* s = nullptr;
            Check(sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &s, nullptr), db_);
            for (int i = 0; i < binds.size(); ++i) {
                const QByteArray b = binds[i].toUtf8();
                sqlite3_bind_text(s, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
            int columns = 0;
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c)
                    columns += sqlite3_column_bytes(s, c) > 0;
            sqlite3_finalize(s);
            sink_ += columns;
        }
    }
    long sink_ = 0;

private:
    sqlite3* db_ = nullptr;
};

void Report(const char* what, Time window, Time bare, double goalRatio = 0)
{
    std::printf("%-46s window %8.2f ms (cpu %7.2f)  bare SQLite %8.2f ms (cpu %7.2f)  ratio %7.3f (cpu %7.3f)", what,
                window.wall, window.cpu, bare.wall, bare.cpu, window.wall / bare.wall, window.cpu / bare.cpu);
    if (goalRatio > 0)
        std::printf(" goal <= %.1f: %s", goalRatio, window.wall / bare.wall <= goalRatio ? "met" : "MISSED");
    std::printf("  %s\n", window.wall < GoalMs ? "under 100 ms" : "OVER 100 ms");
}

const QString JournalOrder = QStringLiteral("coalesce(\"День\", \"Дата испытания\") DESC, \"Код\" DESC");
const QString DueOrder = QStringLiteral("\"Порядок\", \"Код\"");

// A window opened as the menu opens it, until it is painted.
void Open(const std::function<void()>& show, const std::function<QWidget*()>& shown)
{
    show();
    QWidget* window = shown();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
}

struct Window {
    const char* name;
    std::function<void()> show;
    std::function<QWidget*()> shown;
    QString table;
    QString order;
};

std::vector<Window> Windows(const QString& path)
{
    return {{"Журнал испытаний: open", [path] { journal::ShowJournalWindow(path); },
             [] { return static_cast<QWidget*>(journal::CurrentJournalWindow()); }, QStringLiteral("Журнал"), JournalOrder},
            {"Сроки испытаний: open", [path] { journal::ShowDueWindow(path); },
             [] { return static_cast<QWidget*>(journal::CurrentDueWindow()); }, QStringLiteral("Сроки испытаний"), DueOrder}};
}

// The first window of each kind the process opens, after a first window of its own as the
// program's main form is: it loads what every later one finds loaded.
void FirstOpen(const QString& path, Bare& bare)
{
    {
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(new QLabel(QStringLiteral("Испытания"), &form));
        layout->addWidget(new QLineEdit(&form));
        Open([&form] { form.show(); }, [&form] { return &form; });
    }
    for (const Window& w : Windows(path)) {
        Time window;
        const double cpu = ThreadCpuMs();
        QElapsedTimer timer;
        timer.start();
        Open(w.show, w.shown);
        window.wall = timer.nsecsElapsed() / 1e6;
        window.cpu = ThreadCpuMs() - cpu;
        delete w.shown();
        const Time baseline = TimeMs([&] { bare.Run({}, w.order, {}, w.table); });
        Report((std::string(w.name) + ", first in the process").c_str(), window, baseline);
    }
}

void Measure(const QString& path, Bare& bare, bool scroll)
{
    Time window;
    Time baseline;
    for (const Window& w : Windows(path)) {
        window = TimeMs([&] { Open(w.show, w.shown); }, [&] {
            delete w.shown();
            QApplication::processEvents();
        });
        delete w.shown();
        baseline = TimeMs([&] { bare.Run({}, w.order, {}, w.table); });
        Report(w.name, window, baseline, GoalRatio);
    }

    // Filter changes, each as one keystroke or one date changed in the open window.
    auto* journalWindow = new journal::JournalWindow(path);
    journalWindow->show();
    const QString customer = CustomerName(123);
    const QString kind = KindName(7);
    struct Change {
        const char* name;
        std::function<void()> reset;
        std::function<void()> change;
        QString where;
        QStringList binds;
    };
    const auto clear = [journalWindow] {
        for (QLineEdit* e : {journalWindow->customerEdit, journalWindow->kindEdit, journalWindow->numberEdit})
            e->clear();
        journalWindow->fromCheck->setChecked(false);
        journalWindow->toCheck->setChecked(false);
    };
    const std::vector<Change> changes = {
        {"journal: customer, last key of a whole name", [&] { clear(); journalWindow->customerEdit->setText(customer.chopped(1)); },
         [&] { journalWindow->customerEdit->setText(customer); }, QStringLiteral("WHERE \"Заказчик\" = ?"), {customer}},
        {"journal: customer, first key (matches all)", clear,
         [&] { journalWindow->customerEdit->setText(QStringLiteral("о")); }, {}, {}},
        {"journal: kind", [&] { clear(); journalWindow->kindEdit->setText(kind.chopped(1)); },
         [&] { journalWindow->kindEdit->setText(kind); }, QStringLiteral("WHERE \"Средство\" = ?"), {kind}},
        {"journal: item number from its start", [&] { clear(); journalWindow->numberEdit->setText(QStringLiteral("1234")); },
         [&] { journalWindow->numberEdit->setText(QStringLiteral("12345")); },
         QStringLiteral("WHERE \"№\" >= '12345' AND \"№\" < '12346'"), {}},
        {"journal: date range, one year",
         [&] {
             clear();
             journalWindow->fromEdit->setDate(QDate(2010, 1, 1));
             journalWindow->toEdit->setDate(QDate(2010, 12, 31));
             journalWindow->toCheck->setChecked(true);
         },
         [&] { journalWindow->fromCheck->setChecked(true); },
         QStringLiteral("WHERE coalesce(\"День\", \"Дата испытания\") BETWEEN '2010-01-01' AND '2010-12-31'"), {}},
        {"journal: customer and kind and years",
         [&] {
             clear();
             journalWindow->fromEdit->setDate(QDate(2005, 1, 1));
             journalWindow->fromCheck->setChecked(true);
             journalWindow->kindEdit->setText(kind);
             journalWindow->customerEdit->setText(customer.chopped(1));
         },
         [&] { journalWindow->customerEdit->setText(customer); },
         QStringLiteral("WHERE \"Заказчик\" = ? AND \"Средство\" = ? AND coalesce(\"День\", \"Дата испытания\") >= '2005-01-01'"),
         {customer, kind}},
    };
    for (const Change& c : changes) {
        // The change and the window painted with the rows it shows.
        window = TimeMs(
            [&] {
                c.change();
                QApplication::processEvents();
            },
            [&] {
                c.reset();
                QApplication::processEvents();
            });
        baseline = TimeMs([&] { bare.Run(c.where, JournalOrder, c.binds); });
        Report(c.name, window, baseline);
    }

    // Ctrl+End on the whole journal: the oldest row current and painted.
    clear();
    QApplication::processEvents();
    journalWindow->view->setFocus();
    const auto key = [journalWindow](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::ControlModifier);
        QApplication::sendEvent(journalWindow->view, &press);
        QApplication::processEvents();
    };
    window = TimeMs([&] { key(Qt::Key_End); }, [&] { key(Qt::Key_Home); });
    if (journalWindow->view->currentIndex().row() != journalWindow->Model()->rowCount() - 1)
        std::printf("Ctrl+End did not reach the last row\n");
    const QString oldestOrder = QStringLiteral("coalesce(\"День\", \"Дата испытания\") ASC, \"Код\" ASC");
    baseline = TimeMs([&] { bare.Run({}, oldestOrder, {}); });
    Report("journal: Ctrl+End to the oldest row", window, baseline);

    // A thousand pages scrolled down from the top: what stays in memory.
    if (scroll) {
        key(Qt::Key_Home);
        const long before = ResidentKiB();
        for (int i = 0; i < 1000; ++i) {
            QKeyEvent page(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QApplication::sendEvent(journalWindow->view, &page);
            QApplication::processEvents();
        }
        std::printf("journal: 1000 pages scrolled to row %d: %lld rows held, memory grew by %ld KiB\n",
                    journalWindow->view->currentIndex().row(), journalWindow->Model()->Held(), ResidentKiB() - before);
    }
    delete journalWindow;

    auto* dueWindow = new journal::DueWindow(path);
    dueWindow->show();
    window = TimeMs(
        [&] {
            dueWindow->customerEdit->setText(customer);
            QApplication::processEvents();
        },
        [&] {
            dueWindow->customerEdit->setText(customer.chopped(1));
            QApplication::processEvents();
        });
    baseline = TimeMs([&] {
        bare.Run(QStringLiteral("WHERE \"Заказчик\" = ?"), DueOrder, {customer}, QStringLiteral("Сроки испытаний"));
    });
    Report("due list: customer", window, baseline);
    delete dueWindow;
}

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen unless a platform is named, to time the windows on a display too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::TApplication application;
    // Databases are kept in a folder named on the command line for the next runs. Warnings of
    // the offscreen platform about what it cannot do are left out.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);
    // Sizes named after the folder replace the usual ones.
    std::vector<int> sizes(std::begin(Sizes), std::end(Sizes));
    if (argc > 2)
        sizes.clear();
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    long sink = 0;
    bool first = true;
    for (const int rows : sizes) {
        const QString path = QDir(folder).filePath(QStringLiteral("journal-%1.mdb").arg(rows));
        QElapsedTimer build;
        build.start();
        if (!QFile::exists(path))
            BuildDatabase(path, rows);
        std::printf("\n%d journal rows, %d customers, %d kinds, %d items; built in %.1f s\n", rows, Customers, Kinds,
                    std::max(1, rows / RowsPerItem), build.elapsed() / 1000.0);
        Bare bare(path);
        if (first)
            FirstOpen(path, bare);
        first = false;
        Measure(path, bare, rows == sizes.back());
        sink += bare.sink_;
    }
    return sink < 0;
}
