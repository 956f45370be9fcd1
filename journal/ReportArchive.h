#pragma once

#include "JournalDatabase.h"

#include <functional>

namespace journal {

// Keeps a made report: exports it as PDF into the archive folder beside a file database, or
// for a database on a server into the server's table with the row (`exportPdf` writes the
// document to the path it is given), then writes the journal row naming that file. A failed export leaves no empty file and still writes the row, without
// a file name; an export given up (rtl::EAbort, rtl::ETimedOut) passes on with nothing
// written at all. Returns what failed, for the user; empty when all went well. `kept`, when
// given, receives the row as written: its code (0 when no row was written) and report file.
QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept = nullptr);

// The valid journal rows of the same test as `entry`: the same test date, customer, kind and
// number. Empty also when the journal cannot be read: keeping the report says so then.
QList<Entry> SameTests(const QString& databasePath, bool readOnly, const Entry& entry);

}  // namespace journal
