#pragma once

#include "JournalDatabase.h"
#include "db/TableDeclaration.h"

#include <QStringList>
#include <QVariantList>

namespace journal {

// The journal's table, declared once: both engines' definitions, the columns read into an
// Entry and the values written from one all follow the same list of columns.
const db::TableDeclaration& JournalTable();

// The table of archived reports on a server: each journal row's PDF under the row's code,
// written in the row's own transaction. A file database keeps them in a folder instead.
const db::TableDeclaration& ReportTable();

// The sort key of the list of items due, an SQL expression both engines take: rejected items,
// having no next test, come last.
QString DueKey();

// The columns an Entry is read from, quoted, for a SELECT, in the order EntryOf takes them;
// those `absent` from an older table read as null.
QString EntryColumnList(const QStringList& absent = {});
Entry EntryOf(const QVariantList& row);

// The columns a new row is written with (all an Entry holds but the key), quoted, and the
// entry's values for them in the same order.
QStringList InsertColumns();
QVariantList InsertValues(const Entry& entry);

}  // namespace journal
