#pragma once

#include "OdfTemplate.h"
#include "db/TableDeclaration.h"
#include "journal/JournalDatabase.h"

#include <QDate>
#include <functional>

namespace paperwork {

// One protocol for a customer's batch of items: its header, one row per item listed from the
// journal, totals; numbered like every report, archived as PDF, and its number kept in every
// journal row it lists.

// The protocols made: where each is archived.
const db::TableDeclaration& BatchProtocolTable();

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

// Keeps the protocol in one transaction of the journal: takes the number of the year of the
// latest test, writes it into every row listed (each change in the history), then has
// `archive` put it into the document and archive the PDF, returning its file name (empty when
// that failed: the protocol is kept without it), and registers the protocol. A row voided or
// gone meanwhile stops it with nothing written; so does whatever `archive` throws.
KeptBatch KeepBatchProtocol(journal::Database& db, const Batch& batch,
                            const std::function<QString(const QString& number)>& archive);

}  // namespace paperwork
