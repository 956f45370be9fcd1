#pragma once

#include "db/TableDeclaration.h"
#include "rtl/Exception.h"

#include <QString>

namespace history {
class Sql;
}

namespace paperwork {

// The laboratory's protocol numbers, "N/YYYY": every report and every batch protocol takes
// the next number of its year, in the transaction that writes what carries it, so that a
// protocol that is not kept takes no number and two workplaces never take the same one. A
// protocol is printed and exported before that transaction, with the number it will take if
// no other protocol is kept meanwhile (NextProtocolNumber); the transaction then takes the
// number only if it is still that one, and the protocol is printed again otherwise. No writing
// waits for the word processor, and a protocol not kept leaves no gap.

// The last number taken in each year.
inline const QString kProtocolCounterTable = QStringLiteral("Номера протоколов");
const db::TableDeclaration& ProtocolCounterTable();

// The batch protocols kept: their customer, tests and archived file. On a server their PDFs
// are kept in a table of their own, as the reports' are.
inline const QString kBatchProtocolTable = QStringLiteral("Протоколы партий");
inline const QString kBatchArchiveTable = QStringLiteral("Архив протоколов партий");
const db::TableDeclaration& BatchProtocolTable();
const db::TableDeclaration& BatchArchiveTable();

// The number the next protocol of `year` takes, read without writing.
QString NextProtocolNumber(history::Sql& sql, int year);

// Another protocol was kept with the number this one was printed with.
class EProtocolNumberTaken : public rtl::EDatabaseError {
public:
    using rtl::EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EProtocolNumberTaken"; }
};

// Takes the next number of `year` in the writing transaction under way on `sql`; the table
// is made first when missing. `ready` says it is known to exist on this connection, and is
// set once it does. With `printed` given, the number taken must be that one, or nothing is
// taken and EProtocolNumberTaken is thrown for the transaction to be rolled back. Other
// errors are rtl::EDatabaseError.
QString TakeProtocolNumber(history::Sql& sql, int year, bool* ready, const QString& printed = {});

QString ProtocolNumberText(qint64 number, int year);

// The start of the protocol numbers a typed text finds: "12" and "№ 12" find "12/…", "12/20"
// the numbers starting so; empty when nothing was typed.
QString ProtocolPrefix(const QString& typed);

}  // namespace paperwork
