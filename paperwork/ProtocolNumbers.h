#pragma once

#include "db/TableDeclaration.h"

#include <QString>

namespace history {
class Sql;
}

namespace paperwork {

// The laboratory's protocol numbers, "N/YYYY": every report and every batch protocol takes
// the next number of its year, in the transaction that writes what carries it, so that a
// protocol that is not kept takes no number and two workplaces never take the same one.

// The last number taken in each year.
inline const QString kProtocolCounterTable = QStringLiteral("Номера протоколов");
const db::TableDeclaration& ProtocolCounterTable();

// Takes the next number of `year` in the writing transaction under way on `sql`; the table
// is made first when missing. `ready` says it is known to exist on this connection, and is
// set once it does. Errors are rtl::EDatabaseError.
QString TakeProtocolNumber(history::Sql& sql, int year, bool* ready);

QString ProtocolNumberText(qint64 number, int year);

// The start of the protocol numbers a typed text finds: "12" and "№ 12" find "12/…", "12/20"
// the numbers starting so; empty when nothing was typed.
QString ProtocolPrefix(const QString& typed);

}  // namespace paperwork
