#pragma once

#include "JournalDatabase.h"
#include "db/TableDeclaration.h"

#include <QStringList>
#include <QVariantList>

namespace journal {

// The journal's table, declared once: both engines' definitions, the columns read into an
// Entry and the values written from one all follow the same list of columns.
const db::TableDeclaration& JournalTable();
// Indexes earlier versions made on the journal, dropped when found.
QStringList ObsoleteIndexes();

// The table of archived reports on a server: each journal row's PDF under the row's code,
// written in the row's own transaction. A file database keeps them in a folder instead.
const db::TableDeclaration& ReportTable();

// The sort key of the list of items due, an SQL expression both engines take: rejected items,
// having no next test, come last.
QString DueKey();
// The test day a row is sorted and filtered by, an SQL expression both engines take and index.
QString DayExpression();

// What the program keeps to list the items due fast, made from the journal's rows alone and
// made again from them whenever in doubt: each item's latest valid test, one row per item
// (Изделие: its ItemKey), in the order of the list ("Порядок", DueOrder).
const db::TableDeclaration& DueTable();

// The codes of the journal's rows written, changed or deleted since the program last looked,
// by whatever program: the journal's triggers note them, with the item's texts as they were
// before a change, so that the program brings the test days and the items due up to date.
const db::TableDeclaration& ChangesTable();
QStringList TriggerNames();
// The statements that make the triggers, for the file or for the server.
QStringList TriggerDefinitions(bool server);

// The columns an Entry is read from, quoted, for a SELECT, in the order EntryOf takes them;
// those `absent` from an older table read as null.
QString EntryColumnList(const QStringList& absent = {});
Entry EntryOf(const QVariantList& row);

// The columns a new row is written with (all an Entry holds but the key), quoted, and the
// entry's values for them in the same order.
QStringList InsertColumns();
QVariantList InsertValues(const Entry& entry);

}  // namespace journal
