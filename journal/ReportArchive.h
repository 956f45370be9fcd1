#pragma once

#include "JournalDatabase.h"

#include <functional>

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
// number and report file.
QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept = nullptr,
                          const std::function<void(const QString& number)>& printNumber = {});

// The valid journal rows of the same test as `entry`: the same test date, customer, kind and
// number. Empty also when the journal cannot be read: keeping the report says so then.
QList<Entry> SameTests(const QString& databasePath, bool readOnly, const Entry& entry);

}  // namespace journal
