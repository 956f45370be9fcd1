#pragma once

#include "OdfTemplate.h"
#include "ProtocolNumbers.h"
#include "journal/JournalDatabase.h"
#include "journal/ReportArchive.h"

#include <QDate>
#include <functional>

namespace paperwork {

// One protocol for a customer's batch of items: its header, one row per item listed from the
// journal, totals; numbered like every report, archived as PDF, and its number kept in every
// journal row it lists.

// The tag the template prints the number with; filled when the number is taken, in the word
// processor, after the rest.
inline const QString kBatchNumberTag = QStringLiteral("Номер протокола");

struct Batch {
    QString customer;
    QList<journal::Entry> items;  // by test date, then as written
    qsizetype voidedLeftOut = 0;
};

// The valid rows of `chosen`, one customer's. Throws rtl::Exception, in Russian, when none is
// left or when they belong to different customers.
Batch MakeBatch(const QList<journal::Entry>& chosen);

// What the batch template is filled with, all but the number; `made` is the protocol's date.
TemplateData BatchTemplateData(const Batch& batch, const QDate& made);

// The file the protocol is archived as, before the folder's own numbering.
QString BatchFileBaseName(const Batch& batch, const QString& number);

struct KeptBatch {
    QString number;
    QString file;  // empty when the PDF could not be archived
};

// Keeps the protocol: `make` prints the number it takes unless another protocol is kept
// first into the document and exports it for the archive (journal::ExportToArchive; nothing
// when that failed: the protocol is kept without it), while nothing is written. Then, in one
// transaction of the journal, the number is taken, written into every row listed (each
// change in the history), and the protocol registered, on a server with its PDF. Another
// protocol having taken the number, `make` is asked again with the next one. A row voided or
// gone meanwhile stops it with nothing written and the PDF removed; so does whatever `make`
// throws.
KeptBatch KeepBatchProtocol(journal::Database& db, const Batch& batch,
                            const std::function<journal::ArchivedPdf(const QString& number)>& make);

// The archived PDF of the batch protocol `number`, as a file to open: in the archive folder
// beside a file database, written from the server's archive into a folder of this program's
// own. Throws rtl::Exception, in Russian, when it has none.
QString BatchProtocolFileToOpen(journal::Database& db, const QString& number);

}  // namespace paperwork
