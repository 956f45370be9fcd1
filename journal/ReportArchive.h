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
// `whyReadOnly`, when given, is what a row refused by a read-only database says instead of the
// journal's own words: the file's damage with its latest backup.
QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf, Entry* kept = nullptr,
                          const QString& whyReadOnly = {});

// The folder inside the archive where reports found without a journal row are moved.
extern const QString kWithoutRowsFolder;

// Looks in the archive folder of a file database for reports no journal row names, left by a
// program ended between keeping a report and writing its row. They are moved into the folder
// kWithoutRowsFolder inside the archive (left where they are when that cannot be done, or the
// database is only read), and what the user is to read about them is returned, naming each;
// empty when there are none. What a report cut short left unfinished, its hidden export or its
// reserved name still empty, is removed. Nothing is done while another program keeps a report
// (it is looked at next time), nor when the journal cannot be read.
QString SetAsideReportsWithoutRows(const QString& databasePath, bool readOnly);

// The valid journal rows of the same test as `entry`: the same test date, customer, kind and
// number. Empty also when the journal cannot be read: keeping the report says so then.
QList<Entry> SameTests(const QString& databasePath, bool readOnly, const Entry& entry);

}  // namespace journal
