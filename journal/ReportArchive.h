#pragma once

#include "JournalDatabase.h"

#include <functional>
#include <memory>

namespace journal {

// A PDF made for the archive of a database: beside a file database it is in the archive
// folder under `file` (at `path`), for a database on a server it is read into `pdf`, to be
// written with what names it. Empty when none was made.
struct ArchivedPdf {
    QString file;
    QString path;
    QByteArray pdf;
    // Removes the archived file that nothing will name.
    void Drop();
};

// Exports a document for the archive of `db` (`exportPdf` writes it to the path it is given):
// into its folder as the first free "<baseName>.pdf", "<baseName> (2).pdf", …, on disk under
// that name before this returns; for a server into a folder of this program's own, read back.
// What fails removes the file and passes on.
ArchivedPdf ExportToArchive(Database& db, const QString& baseName, const std::function<void(const QString& pdfPath)>& exportPdf);

// Keeps a made report: `printNumber` puts into it the protocol number it takes unless
// another protocol is kept first, and it is exported as PDF (ExportToArchive) while nothing
// is written, so that other programs write meanwhile; then its journal row is written with
// that number and, on a server, the PDF. Another protocol having taken the number, the
// report is printed and exported again with the next one. A report and its row are kept
// both or neither: a failed export still writes the row, without a file name; a journal that
// cannot take the row keeps no PDF, and the report is printed without a number; an export
// given up (rtl::EAbort, rtl::ETimedOut) passes on with nothing written at all. A report not
// kept takes no number. Returns what failed, for the user; empty when all went well. `kept`,
// when given, receives the row as written: its code (0 when no row was written), protocol
// number and report file. `whyReadOnly`, when given, is what a row refused by a read-only
// database says instead of the journal's own words: the file's damage with its latest backup.
QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept = nullptr,
                          const std::function<void(const QString& number)>& printNumber = {},
                          const QString& whyReadOnly = {});

// Held by a program from exporting a PDF into the archive folder of a file database until
// the rows naming it are written or the PDF removed, so that the look for reports left
// without a row never takes one that is being kept. Nothing on a server.
class ArchiveLock;
class ArchiveKeeping {
public:
    explicit ArchiveKeeping(Database& db);
    ~ArchiveKeeping();
    ArchiveKeeping(const ArchiveKeeping&) = delete;
    ArchiveKeeping& operator=(const ArchiveKeeping&) = delete;

private:
    std::unique_ptr<ArchiveLock> lock_;
};

// The folder inside the archive where reports found without a journal row are moved.
extern const QString kWithoutRowsFolder;

// Looks in the archive folder of a file database for reports no journal row or batch protocol
// names, left by a program ended between keeping a report and writing its row. They are moved
// into the folder kWithoutRowsFolder inside the archive (left where they are when that cannot
// be done, or the database is only read), and what the user is to read about them is
// returned, naming each; empty when there are none. What a report cut short left unfinished,
// its hidden export or its reserved name still empty, is removed. Nothing is done while
// another program keeps a report (it is looked at next time), nor when the journal cannot be
// read.
QString SetAsideReportsWithoutRows(const QString& databasePath, bool readOnly);

// The valid journal rows of the same test as `entry`: the same test date, customer, kind and
// number. Empty also when the journal cannot be read: keeping the report says so then.
QList<Entry> SameTests(const QString& databasePath, bool readOnly, const Entry& entry);

}  // namespace journal
