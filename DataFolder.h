#pragma once

#include <QString>
#include <optional>

// The laboratory's data folder: where the program started from the desktop menu works. The
// program still opens its database by its bare name in the current directory; the menu entry
// (`ovast --data-folder`) only makes the data folder that directory first.

// The file name the data module opens in the current directory.
inline const QString kDatabaseFileName = QStringLiteral("ovast 2 ver.mdb");

// The user's data folder of the program: $XDG_DATA_HOME/ovast (normally ~/.local/share/ovast).
QString UserDataFolder();

// What the command line asks for: no folder (the current directory as it is), or the data
// folder given after --data-folder (the user's data folder when none is given). Throws with a
// message for anything else.
std::optional<QString> DataFolderArgument(const QStringList& arguments);

// Makes `folder` (created when missing) the current directory. When it holds neither a
// database nor the settings file that sends the program to a server, asks
// first whether to create one here ("Нет" by default leaves the folder without one), then
// whether with the demo data or empty, the eight tables without rows (empty by default). Throws when the folder cannot
// be made or entered, or the database cannot be created.
void EnterDataFolder(const QString& folder);

// Writes a new laboratory database at `path` (never over an existing file): the demo data,
// or only the tables.
void CreateLaboratoryDatabase(const QString& path, bool withDemoData);
