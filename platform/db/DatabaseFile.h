#pragma once

#include <QDate>
#include <QString>

namespace db {

class Engine;

// What the user reads when the database file cannot be used: each names the file and its
// folder and says what to do.
QString MissingFileMessage(const QString& path);
QString NotADatabaseMessage(const QString& path);
QString FolderNotFileMessage(const QString& path);
QString NoAccessMessage(const QString& path);
QString LockedMessage(const QString& path);
// Said while a file another program holds is waited for.
QString LockWaitMessage(const QString& path);
QString DamagedMessage(const QString& path, const QString& detail);
// Some rows of a damaged table cannot be read; the others are shown.
QString PartlyReadMessage(const QString& table, int unreadableRows);
QString ReadOnlyMessage(const QString& path);
// A file a crash left half-written, beside its rollback journal, in a folder that cannot be
// written: it cannot be brought back to its last saved state there.
QString UnfinishedInReadOnlyFolderMessage(const QString& path);
// A write that waited for another program's lock in vain, and one the disk had no room for.
QString BusyMessage(const QString& path);
QString DiskFullMessage(const QString& path);

// Backups lie in this folder beside the database, one a day, named with their date:
// "ovast 2 ver 2026-12-12.mdb" for "ovast 2 ver.mdb".
extern const QString BackupFolderName;
constexpr int BackupsKept = 30;
QString BackupFolder(const QString& databasePath);
// The newest backup of the database; empty when there is none.
QString LatestBackup(const QString& databasePath);
// Makes the backup of `today` unless it exists, then keeps only the newest BackupsKept.
// Returns the file made, empty when there was one already or the database is no file.
// Failures are EDatabaseError
// with a message for the user.
QString MakeDailyBackup(Engine& engine, const QString& databasePath, const QDate& today);

}  // namespace db
