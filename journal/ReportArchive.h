#pragma once

#include "JournalDatabase.h"

#include <functional>

namespace journal {

// Keeps a made report: writes its journal row, which takes the next protocol number, and in
// the same transaction has `printNumber` put that number into the report and exports it as
// PDF (`exportPdf` writes the document to the path it is given) into the archive folder
// beside a file database, or for a database on a server into the server's table with the
// row. A report and its row are kept both or neither: a failed export still writes the row,
// without a file name; a journal that cannot take the row keeps no PDF, and the report is
// printed without a number; an export given up (rtl::EAbort, rtl::ETimedOut) passes on with
// nothing written at all and no number taken. Returns what failed, for the user; empty when
// all went well. `kept`, when given, receives the row as written: its code (0 when no row
// was written), protocol number and report file.
QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept = nullptr,
                          const std::function<void(const QString& number)>& printNumber = {});

// Exports a document into the archive folder `dir` as the first free "<baseName>.pdf",
// "<baseName> (2).pdf", … (`exportPdf` writes it to the path it is given), on disk with its
// name before this returns that name. What fails removes the file and passes on.
QString ArchivePdf(const QString& dir, const QString& baseName, const std::function<void(const QString& pdfPath)>& exportPdf);

// The valid journal rows of the same test as `entry`: the same test date, customer, kind and
// number. Empty also when the journal cannot be read: keeping the report says so then.
QList<Entry> SameTests(const QString& databasePath, bool readOnly, const Entry& entry);

}  // namespace journal
