#pragma once

#include <QString>
#include <QStringList>

namespace accessdb {

// When the database file is an Access file, asks the user whether to convert it (and for its
// password, when it has one), and does so: the original keeps its bytes under a new name, the
// converted file takes its place. A database without the lab's tables and fields is not taken:
// the box says what it lacks and the folder stays as it was. Says what was done, or why
// nothing was. Returns at once for any other file.
void OfferToConvertAccessDatabase(const QString& fileName);

// What the SQLite file lacks of the lab's database, one line each: the program's tables (those
// of the demo database but the journal, which the program makes itself) and their fields.
// Empty when it has them all.
QStringList MissingLabTables(const QString& path);

}  // namespace accessdb
