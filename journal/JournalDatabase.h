#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace history {
class Sql;
}

namespace journal {

class Connection;

// The journal's table as the database names it, and the two tables the program keeps beside
// it (JournalTable.h).
inline const QString kTable = QStringLiteral("Журнал");
// The archived reports' table on a server.
inline const QString kReportTable = QStringLiteral("Протоколы журнала");
inline const QString kDueTable = QStringLiteral("Сроки испытаний");
inline const QString kChangesTable = QStringLiteral("Изменения журнала");

// One test as the report received it. Dates are calendar dates; the next-test date is
// empty for a rejected item. Read back, a date is read from its text whatever program wrote
// it (ReadDate); the text stays beside it, to show one that cannot be read.
struct Entry {
    qint64 code = 0;
    QDate testDate;
    QString testDateText;
    QString customer;
    QString kind;
    QString number;
    QString quantity;
    QString insulatingValue;
    QString insulatingTime;
    QString workingValue;
    QString workingTime;
    QString ignitionThreshold;
    QString leakageCurrent;
    QString specialRequirements;
    QString conclusion;
    QString tester;
    bool rejected = false;
    QDate nextTestDate;
    QString nextTestDateText;
    // The archived report's file name: in the archive folder beside a file database, the name
    // it is shown under on a server (where the row's code finds it); empty when none.
    QString reportFile;
    QString writtenAt;   // ISO date and time the row was written
    QString voidReason;  // empty while the row is valid
    QString sortDay;     // read back: the test day the journal is sorted by, empty when unreadable
};

// What the journal window shows: a text filter matches anywhere in the value as a person reads
// it (Folded); the number matches from its start; the dates bound the test date, both
// included, and leave out rows whose date cannot be read.
struct Filter {
    QString customer;
    QString kind;
    QString number;
    QDate from;
    QDate to;
};

// Where a page of the journal starts: after the row with this test date and code, in the
// order newest first.
struct PageKey {
    QString testDate;
    qint64 code = 0;
};

// One item of a customer with its latest valid test: the code, texts and dates of that test's
// row, and the item's place in the list.
struct DueItem {
    qint64 code = 0;
    QString customer;
    QString kind;
    QString number;
    QDate lastTest;
    QString lastTestText;
    QDate nextTest;
    QString nextTestText;
    bool rejected = false;
    qint64 order = 0;
};

// The place of an item in the list of items due: by its next test, then those whose next test
// is missing or cannot be read, then the rejected ones.
qint64 DueOrder(bool rejected, const QString& nextTestText);

// The journal in the program's database, over a connection of its own: the SQLite file, or
// the server a settings file beside its name gives, as for the data module. The table is
// made when missing, in one transaction, together with its indexes, the list of items due and
// the triggers that note every change to the journal, and on a server the table of archived
// reports with the first report; nothing else in the database is ever changed. What the
// program keeps beside the rows (test days, items due) is brought up to date from the changes
// noted before anything is read, whichever program wrote them, and made anew from all rows
// when it cannot be trusted. Errors are rtl::EDatabaseError with a message for the user.
//
// The archived reports of a file database lie in a folder beside it; on a server they are
// kept in the database with their rows, so that every workplace opens the same report.
class Database {
public:
    // A read-only database is read, and every write to it fails with a message saying so.
    explicit Database(const QString& path, bool readOnly = false);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& Path() const { return path_; }
    // The folder beside the database's name where a file database's reports are archived.
    QString ArchiveDir() const;
    // Whether the reports are kept on the server with their rows instead of in ArchiveDir.
    bool ArchiveOnServer() const;

    void EnsureTable();
    // Writes the row and returns its code. On a server, `report` is the PDF the row's
    // reportFile names, written in the same transaction; in a file database that PDF is
    // already in ArchiveDir. Its SHA-256 goes to the history either way.
    qint64 Append(const Entry& entry, const QByteArray& report = {});
    // Marks a row void with its reason; the row stays. Another valid test of the item may
    // become its latest.
    void MarkVoid(qint64 code, const QString& reason);

    // On a server, follows the other programs' writes to the journal: `changed` is called from
    // the event loop when one arrives, and when a lost connection is back (what was written
    // meanwhile was never told); the connection comes back by itself, as the data module's
    // does. Nothing on a file. The watch is a child of `parent`.
    void FollowOtherPrograms(QObject* parent, std::function<void()> changed);

    // The row's archived report as a file the desktop can open: the archive folder's own, or
    // on a server a copy in a temporary folder of this program's, kept while it runs. Throws
    // when the row has no report or the archive lost it.
    QString ReportFileToOpen(const Entry& entry);
    // The SHA-256 of a row's archived report under the name `file`; nullopt when the archive
    // has none. What the history's check compares.
    std::optional<QString> ArchivedReportSha256(qint64 code, const QString& file);
    // The same for the history's check, over this database.
    std::function<std::optional<QString>(qint64 code, const QString& file)> ReportHashes();
    // On a file, whether the journal changed since this was last asked, by another program or
    // another connection: a file tells nobody, so it is asked. Always false on a server, which
    // tells FollowOtherPrograms instead.
    bool TakeOtherProgramsChanges();
    // Whether what is kept beside the rows lags behind them: changes are noted that a database
    // open only for reading cannot take in.
    bool Behind();

    // The same connection for the history of changes: its window and its check.
    history::Sql& HistorySql();

    qint64 Count(const Filter& filter);
    // Up to `limit` rows newest first, after `after` when given. `count` is Count(filter):
    // it tells whether walking the rows by date or finding them by the other filters first
    // reads fewer of them.
    QList<Entry> Page(const Filter& filter, const std::optional<PageKey>& after, int limit, qint64 count);
    // Up to `limit` rows just newer than `before`, newest first.
    QList<Entry> PageBefore(const Filter& filter, const PageKey& before, int limit, qint64 count);
    // The rows at positions `first`… of the rows newest first.
    QList<Entry> PageAt(const Filter& filter, qint64 first, int limit, qint64 count);
    // Every row the filter shows, newest first.
    QList<Entry> All(const Filter& filter);

    // The items due, earliest next test first, rejected items last; customer as in Filter.
    QList<DueItem> DuePage(const QString& customer, const std::optional<DueItem>& after, int limit);
    // The items at positions `first`… of the list.
    QList<DueItem> DuePageAt(const QString& customer, qint64 first, int limit);
    QList<DueItem> AllDue(const QString& customer);
    qint64 DueCount(const QString& customer);

    // The report file names the rows give, valid or void; none when there is no journal yet.
    QStringList ReportFiles();

    // The distinct customers and kinds the journal holds, read through their indexes.
    QStringList Customers();
    QStringList Kinds();

private:
    struct Where;
    // One condition of a filter; `complement` is met by the rows that miss it, when they
    // are fewer.
    struct Term {
        QString sql;
        QVariantList binds;
        std::shared_ptr<Term> complement;
    };
    // How a condition lets the engine find the rows: by the test date index alone, or by the
    // other filters' indexes alone, or as the engine chooses.
    enum class Route { Any, ByDate, ByOthers };
    QList<Term> Condition(const Filter& filter, Route route = Route::Any);
    static Where Join(const QList<Term>& terms);
    qint64 CountTerms(const QList<Term>& terms);
    QStringList Matching(const QString& column, const QString& text);
    QStringList Distinct(const QString& column);
    // The customers' or kinds' distinct values, kept until the journal changes.
    QStringList Values(const QString& column);
    // Which rows to read: from a row on (older ones, or newer ones when `newer`), `skip` rows
    // left out, up to `limit` (all when negative).
    struct Span {
        std::optional<PageKey> from;
        bool newer = false;
        qint64 skip = 0;
        int limit = -1;
    };
    QList<Entry> Select(const Filter& filter, const Span& span, Route route);
    Route RouteFor(int limit, qint64 count);
    QList<DueItem> SelectDue(const QString& customer, const std::optional<DueItem>& after, qint64 skip, int limit);
    // The condition on the customer of the items due; false when no customer matches.
    bool DueCustomers(const QString& customer, QString& sql, QVariantList& binds);
    // "+" where SQLite takes it as keeping a term off an index.
    QString IndexHint() const;
    // The first column of the first row.
    qint64 Number(const QString& sql, const QVariantList& binds = {});
    bool ReportTableExists();
    // The PDF the server keeps for a row; nullopt when it has none.
    std::optional<QByteArray> ServerReport(qint64 code);

    // The table, then the changes noted taken in (DueList.cpp).
    void Ready();
    // Takes in the changes noted, in a transaction of its own; a database that cannot be
    // written to, or that another program holds, is read as it is.
    void CatchUp();
    // Takes in the changes noted within the caller's transaction.
    void TakeChanges();
    void Rebuild();
    void RefreshItems(const QList<QStringList>& texts);
    void KeepDays(const QList<QVariantList>& rows);
    void WriteDueRows(const QList<QVariantList>& rows);

    QString path_;
    bool readOnly_;
    std::unique_ptr<Connection> conn_;
    std::unique_ptr<history::Sql> history_;
    bool tableReady_ = false;
    bool historyReady_ = false;
    // The number of the last change noted when last asked, on a file.
    std::optional<qint64> changesSeen_;
    // Distinct values read once per connection; a change to the journal reads them again.
    std::optional<QStringList> customers_;
    std::optional<QStringList> kinds_;
};

// Makes on a server, through `conn` (in a transaction its caller holds), whatever of the
// program's own objects is missing, as the program would at its first use: the journal with
// the tables and triggers kept beside it, the archive of reports, the history of changes with
// its guards. For the copy to a server, whose administrator owns them, and for the check that
// the script of a new database leaves nothing for a program to make. Returns what it ran
// ("История изменений" for the history's statements); empty when nothing was missing.
QStringList MakeServerObjects(Connection& conn);

// The folder "Протоколы" beside a file database's name, where its reports are archived.
QString ArchiveDirOf(const QString& databasePath);

// The reports the archive folder of the SQLite file at `databasePath` holds for its journal
// rows, read one at a time, for the copy to a server: `each` gets the row's code and the PDF.
// Returns the names of the rows' reports the folder lacks. The file itself is read, whatever
// settings file lies beside it.
QStringList ForEachArchivedReport(const QString& databasePath, const std::function<void(qint64 code, const QByteArray& pdf)>& each);

// "<test date ISO> <kind> № <number>", with what a file name cannot hold replaced.
QString ReportBaseName(const Entry& entry);
// The path of a report kept in the archive folder `dir` under `name`, as a journal row names
// it. A name that is no plain file name (a path separator, "..", a control character) or a
// file that leads out of the folder is refused with rtl::Exception: a row edited in the
// database opens nothing else.
QString ArchivedReportPath(const QString& dir, const QString& name);
// The first "<base>.pdf", "<base> (2).pdf", … not yet in `dir`, created empty at once so that
// no other report takes it; returns its full path. Throws rtl::Exception when the folder
// cannot be made or written.
QString ReserveReportFile(const QString& dir, const QString& baseName);

}  // namespace journal
