/*
 * Builds the messages the user reads when the database file cannot be used, and keeps a daily
 * backup of a file database beside it. Backup names are the database's stem, a space, the ISO day
 * and the database's suffix. One regular expression built from these parts both finds existing
 * backups and reads their day. MakeDailyBackup writes through the Engine into a temporary file,
 * renames it to the day's name and then prunes older copies down to BackupsKept. DamagedMessage
 * uses LatestBackup to point the user at the newest copy.
 */
#include "DatabaseFile.h"

#include "Engine.h"
#include "SqliteFile.h"
#include "rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <sqlite3.h>

namespace db {

namespace {

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString Folder(const QString& path)
{
    // Absolute, with native separators, so the folder reads as the user sees it in the system's
    // file manager.
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// "ovast 2 ver" and ".mdb" of "ovast 2 ver.mdb"; a name without a suffix has none.
QString StemOf(const QString& path)
{
    const QFileInfo info(path);
    // completeBaseName drops only the last suffix: "base.v2.mdb" gives stem "base.v2" and suffix
    // ".mdb", while "base" gives stem "base" and no suffix.
    return info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
}

QString SuffixOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix;
}

QRegularExpression BackupName(const QString& databasePath)
{
    // Anchored at both ends, with the stem and suffix escaped, so dots or brackets in the name
    // match literally. A temporary "….part" file never matches, because text follows the suffix.
    return QRegularExpression(u'^' + QRegularExpression::escape(StemOf(databasePath))
                              + QStringLiteral(" (\\d{4}-\\d{2}-\\d{2})")
                              + QRegularExpression::escape(SuffixOf(databasePath)) + u'$');
}

QDate DateOfBackup(const QRegularExpression& name, const QString& file)
{
    // Only names already matched by the same expression are passed in, so group 1 holds the ISO
    // day.
    return QDate::fromString(name.match(QFileInfo(file).fileName()).captured(1), Qt::ISODate);
}

// The backups of the database, oldest first. Their names carry the day they were made, so
// they sort as text; a date later than `today` was written by a clock once set ahead and
// counts as older than every true one, so that it is neither taken for the latest nor kept
// in place of today's.
QStringList Backups(const QString& databasePath, const QDate& today)
{
    const QRegularExpression name = BackupName(databasePath);
    QStringList found;
    const QDir folder(BackupFolder(databasePath));
    // QDir::Name sorting together with the fixed-width ISO day puts the backups in date order.
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name))
        if (name.match(file).hasMatch())
            found.append(folder.filePath(file));
    // stable_partition moves the future-dated copies to the front and keeps name order within each
    // group. takeFirst in MakeDailyBackup and last() in LatestBackup then treat them as the
    // oldest.
    std::stable_partition(found.begin(), found.end(),
                          [&](const QString& file) { return DateOfBackup(name, file) > today; });
    return found;
}

// Why a copy failed, as the user reads it.
QString BackupFailureReason(const rtl::Exception& error)
{
    const auto* engine = dynamic_cast<const ESqliteError*>(&error);
    // An error that is not an SQLite one gets -1, which matches no case and falls through to its
    // own message. Only for the I/O code is the engine's text kept beside the plain reason.
    switch (engine ? engine->PrimaryCode() : -1) {
    case SQLITE_FULL:
        return QStringLiteral("на диске нет места");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return QStringLiteral("в папке копий нельзя создать файл (нет права записи)");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("база данных была занята другой программой");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка записи на диск (%1)").arg(error.Message());
    default:
        return error.Message();
    }
}

}  // namespace

const QString BackupFolderName = QStringLiteral("Резервные копии");

QString MissingFileMessage(const QString& path)
{
    return QStringLiteral("Файл базы данных «%1» не найден в папке «%2». Запустите программу из папки, "
                          "в которой лежит файл базы данных, или положите файл в эту папку.")
        .arg(FileName(path), Folder(path));
}

QString NotADatabaseMessage(const QString& path)
{
    return QStringLiteral("Файл «%1» в папке «%2» не является базой данных (он пуст или записан в другом "
                          "формате). Замените его файлом базы данных или восстановите базу из резервной "
                          "копии в папке «%3».")
        .arg(FileName(path), Folder(path), QDir::toNativeSeparators(BackupFolder(path)));
}

QString FolderNotFileMessage(const QString& path)
{
    return QStringLiteral("В папке «%2» вместо файла базы данных «%1» лежит папка с тем же именем. Переименуйте "
                          "её и положите на её место файл базы данных или восстановите базу из резервной копии "
                          "в папке «%3».")
        .arg(FileName(path), Folder(path), QDir::toNativeSeparators(BackupFolder(path)));
}

QString NoAccessMessage(const QString& path)
{
    return QStringLiteral("Нет доступа к файлу базы данных «%1» в папке «%2». Проверьте, что у вас есть "
                          "право читать этот файл и папку.")
        .arg(FileName(path), Folder(path));
}

QString LockedMessage(const QString& path)
{
    return QStringLiteral("Базу данных «%1» в папке «%2» заняла другая программа, и её нельзя прочитать. "
                          "Дождитесь, пока та программа закончит работу с базой, или закройте её.")
        .arg(FileName(path), Folder(path));
}

QString LockWaitMessage(const QString& path)
{
    return QStringLiteral("Базу данных «%1» в папке «%2» сейчас занимает другая программа. Программа ждёт, "
                          "пока та освободит базу…")
        .arg(FileName(path), Folder(path));
}

QString DamagedMessage(const QString& path, const QString& detail)
{
    // Backups are looked up against the current date, so a future-dated copy is not offered as the
    // latest.
    const QString latest = LatestBackup(path);
    const QString backup = latest.isEmpty()
        ? QStringLiteral("Резервных копий этой базы в папке «%1» нет.").arg(QDir::toNativeSeparators(BackupFolder(path)))
        : QStringLiteral("Последняя резервная копия: «%1». Чтобы восстановить базу, закройте программу и "
                         "замените файл базы этой копией.")
              .arg(QDir::toNativeSeparators(latest));
    return QStringLiteral("Файл базы данных «%1» в папке «%2» повреждён (проверка SQLite сообщает: %3). Данные можно смотреть, но "
                          "изменения в нём запрещены, чтобы не испортить его ещё больше. %4")
        .arg(FileName(path), Folder(path), detail, backup);
}

QString PartlyReadMessage(const QString& table, int unreadableRows)
{
    return QStringLiteral("В таблице «%1» не удаётся прочитать записей: %2. Показаны записи, которые "
                          "прочитать удалось.")
        .arg(table)
        .arg(unreadableRows);
}

QString ReadOnlyMessage(const QString& path)
{
    return QStringLiteral("Файл базы данных «%1» в папке «%2» доступен только для чтения: данные можно "
                          "смотреть, но нельзя изменять. Чтобы вносить изменения, нужно право записи в этот "
                          "файл и в его папку.")
        .arg(FileName(path), Folder(path));
}

QString UnfinishedInReadOnlyFolderMessage(const QString& path)
{
    return QStringLiteral("Файл базы данных «%1» в папке «%2» остался незавершённым после сбоя (рядом лежит "
                          "«%1-journal»), а папка доступна только для чтения, поэтому программа не может вернуть "
                          "файл к последнему сохранённому состоянию. Откройте базу, когда у вас будет право записи "
                          "в эту папку: программа восстановит файл сама. Не удаляйте файл «%1-journal».")
        .arg(FileName(path), Folder(path));
}

QString BusyMessage(const QString& path)
{
    return QStringLiteral("Базу данных «%1» в папке «%2» сейчас изменяет другая программа, и запись не удалась "
                          "за %3 секунд ожидания. Ничего не потеряно: повторите запись, когда та программа "
                          "закончит.")
        .arg(FileName(path), Folder(path))
        .arg(SqliteFile::BusyTimeoutMs / 1000);
}

QString DiskFullMessage(const QString& path)
{
    return QStringLiteral("На диске, где лежит база данных «%1» (папка «%2»), нет места: запись не сохранена. "
                          "Освободите место на этом диске и повторите запись.")
        .arg(FileName(path), Folder(path));
}

QString BackupFolder(const QString& databasePath)
{
    // The folder sits beside the database, resolved to an absolute path even if databasePath is
    // relative.
    return QFileInfo(databasePath).absoluteDir().filePath(BackupFolderName);
}

QString LatestBackup(const QString& databasePath)
{
    const QStringList backups = Backups(databasePath, QDate::currentDate());
    return backups.isEmpty() ? QString() : backups.last();
}

QString MakeDailyBackup(Engine& engine, const QString& databasePath, const QDate& today)
{
    // A database on a server is kept safe by the server's own means.
    if (!engine.IsFile())
        return QString();
    const QString folder = BackupFolder(databasePath);
    // The target name is the same one BackupName matches, so the copy made today is found and
    // pruned like the older ones.
    const QString file = QDir(folder).filePath(StemOf(databasePath) + u' ' + today.toString(Qt::ISODate)
                                               + SuffixOf(databasePath));
    // One copy per day: an existing file for today, finished by any program, ends the call with an
    // empty result.
    if (QFileInfo::exists(file))
        return QString();
    // fail always throws, so no code after a call to it runs. Each failure becomes one
    // EDatabaseError that names the file, the folder and the reason.
    auto fail = [&](const QString& reason) {
        throw rtl::EDatabaseError(QStringLiteral("Не удалось сделать резервную копию базы данных «%1» в папке "
                                                 "«%2»: %3. Программа продолжает работу; копия будет сделана "
                                                 "при следующем запуске.")
                                      .arg(FileName(databasePath), QDir::toNativeSeparators(folder), reason));
    };
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("папку нельзя создать"));
    // Written under a name of this program's own first, so that a copy cut short is never
    // taken for a backup and two programs starting together do not write into one file.
    QString partial;
    {
        // XXXXXX is replaced by random characters, so each program writing at the same moment gets
        // a file of its own.
        QTemporaryFile reserved(file + QStringLiteral(".XXXXXX.part"));
        // The inner scope closes the handle when it ends, while setAutoRemove(false) keeps the
        // empty file on disk for the engine to write into.
        reserved.setAutoRemove(false);
        if (!reserved.open())
            fail(QStringLiteral("в папке копий нельзя создать файл (%1)").arg(reserved.errorString()));
        partial = reserved.fileName();
    }
    try {
        engine.BackUpTo(partial);
    } catch (const rtl::Exception& e) {
        // The partial file is removed before reporting, so a failed copy leaves nothing behind.
        // Only rtl::Exception is caught here; any other exception passes through with the partial
        // file left in place.
        QFile::remove(partial);
        fail(BackupFailureReason(e));
    }
    // Renaming never replaces a copy another program finished meanwhile: then that one is
    // today's, and nothing more is said.
    if (!QFile::rename(partial, file)) {
        QFile::remove(partial);
        if (QFileInfo::exists(file))
            return QString();
        fail(QStringLiteral("файл копии нельзя переименовать"));
    }
    QStringList backups = Backups(databasePath, today);
    // Today's file is left out of the count. The rest are trimmed to BackupsKept - 1, oldest or
    // future-dated first. With 31 older copies, 2 are removed, leaving 29 plus today's, which is
    // 30.
    backups.removeAll(file);
    while (backups.size() > BackupsKept - 1)
        QFile::remove(backups.takeFirst());
    return file;
}

}  // namespace db
