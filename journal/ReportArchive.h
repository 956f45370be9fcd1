#pragma once

#include "JournalDatabase.h"

#include <functional>

namespace journal {

// Keeps a made report: exports it as PDF into the archive folder beside the database
// (`exportPdf` writes the document to the path it is given), then writes the journal row
// naming that file. A failed export leaves no empty file and still writes the row, without
// a file name. Returns what failed, for the user; empty when all went well.
QStringList ArchiveReport(const QString& databasePath, bool readOnly, Entry entry,
                          const std::function<void(const QString& pdfPath)>& exportPdf);

}  // namespace journal
