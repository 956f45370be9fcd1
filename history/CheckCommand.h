#pragma once

#include <QStringList>

class QTextStream;

namespace history {

// `ovast --check-history [FOLDER]`: checks the history and the archived reports of the
// database in FOLDER (the current directory when none is given), on the file or on the server
// its settings file names, as the program would open it. Prints the findings in Russian;
// returns 0 when all is intact, 1 when anything is broken, 2 when the check could not run.
int RunCheckCommand(const QString& databasePath, QTextStream& out);

// Whether the command line asks for the check; then `folder` is the folder it names, or
// empty.
bool IsCheckCommand(const QStringList& arguments, QString* folder);

}  // namespace history
