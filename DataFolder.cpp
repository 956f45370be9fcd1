/*
 * Chooses the folder the program works in and creates the laboratory database there when the user
 * asks for it. DataFolderArgument turns the command line into an optional folder. EnterDataFolder
 * creates that folder and makes it the current directory; when the folder holds neither the
 * database file nor the server settings file, it asks two questions and calls
 * CreateLaboratoryDatabase. That function writes the file under a temporary name through
 * WriteDatabase, which runs the built-in demo script and then, for an empty database,
 * RemoveAllRows, and renames the file only once it is complete. Each failure throws rtl::Exception
 * with a message for the user.
 */
#include "DataFolder.h"

#include "db/ServerSettings.h"
#include "db/SqliteFile.h"
#include "rtl/Exception.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The demo database script, compiled into the program; the empty database is the same
// tables with their rows removed, so both always have one schema.
const QString kDemoScript = QStringLiteral(":/resources/demo.sql");

void RemoveAllRows(db::SqliteFile& file)
{
    // All table names are read first and emptied afterwards; names starting with sqlite_ belong to
    // the library and are left out.
    QStringList tables;
    db::SqliteStatement names(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                   "AND name NOT LIKE 'sqlite_%'"));
    while (names.Step())
        tables << names.Column(0).toString();
    for (const QString& table : tables)
        file.Exec(QStringLiteral("DELETE FROM ") + db::QuoteIdentifier(table));
    // Counters start again from 1, and no deleted demo row stays in the file's free pages.
    file.Exec(QStringLiteral("DELETE FROM sqlite_sequence"));
    file.Exec(QStringLiteral("VACUUM"));
}

void WriteDatabase(const QString& path, bool withDemoData)
{
    QFile script(kDemoScript);
    if (!script.open(QIODevice::ReadOnly))
        throw rtl::Exception(QStringLiteral("нет сценария базы данных %1").arg(kDemoScript));
    // Access::Create makes the file at the temporary path, and the whole script runs as a single
    // Exec call.
    db::SqliteFile file(path, db::SqliteFile::Access::Create);
    file.Exec(QString::fromUtf8(script.readAll()));
    if (!withDemoData)
        RemoveAllRows(file);
    // The file is renamed into place: no journal may stay behind under its temporary name.
    file.Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

}  // namespace

QString UserDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/ovast");
}

// Four shapes are accepted: no arguments (nullopt, so the directory stays as it is), the bare
// option (the user's folder), the option followed by a non-empty folder, or option=folder with
// something after the equals sign. For example, {"--data-folder=/tmp/lab"} gives "/tmp/lab",
// because mid skips the option's 13 characters plus the equals sign. An empty value in either
// form, or any further argument, falls through to the exception.
std::optional<QString> DataFolderArgument(const QStringList& arguments)
{
    const QString option = QStringLiteral("--data-folder");
    if (arguments.isEmpty())
        return std::nullopt;
    if (arguments.size() == 1 && arguments[0] == option)
        return UserDataFolder();
    if (arguments.size() == 2 && arguments[0] == option && !arguments[1].isEmpty())
        return arguments[1];
    if (arguments.size() == 1 && arguments[0].startsWith(option + u'=')
        && arguments[0].size() > option.size() + 1)
        return arguments[0].mid(option.size() + 1);
    throw rtl::Exception(QStringLiteral("Неизвестные параметры командной строки: %1.\n"
                                        "Программа понимает только --data-folder [ПАПКА].")
                             .arg(arguments.join(u' ')));
}

void CreateLaboratoryDatabase(const QString& path, bool withDemoData)
{
    // An existing path is refused, so a database is never written over.
    if (QFileInfo::exists(path))
        throw rtl::Exception(QStringLiteral("База данных «%1» уже есть").arg(path));
    // Written aside and renamed when complete: a failure leaves no half-made database behind.
    const QString partial = path + QStringLiteral(".new");
    // Clears a .new file left behind by an earlier attempt, so that Create starts from nothing.
    QFile::remove(partial);
    try {
        WriteDatabase(partial, withDemoData);
    } catch (const rtl::Exception& error) {
        QFile::remove(partial);
        throw rtl::Exception(QStringLiteral("Не удалось создать базу данных «%1»: %2")
                                 .arg(path, error.Message()));
    }
    // The temporary file is removed when the rename fails too, so neither name is left half made.
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw rtl::Exception(QStringLiteral("Не удалось создать базу данных «%1»").arg(path));
    }
}

void EnterDataFolder(const QString& folder)
{
    // mkpath also succeeds for a folder that already exists, so only a folder that cannot be made
    // or entered throws.
    if (!QDir().mkpath(folder) || !QDir::setCurrent(folder))
        throw rtl::Exception(QStringLiteral("Не удалось открыть папку данных «%1»")
                                 .arg(QDir::toNativeSeparators(folder)));
    // A folder whose settings send the program to a server needs no database of its own.
    if (QFileInfo::exists(kDatabaseFileName) || QFileInfo::exists(QString::fromLatin1(db::ServerSettingsFileName)))
        return;

    ui::MessageBoxRequest create;
    create.caption = QStringLiteral("OVAST");
    create.icon = ui::MessageIcon::Question;
    create.text = QStringLiteral("В папке «%1» нет базы данных лаборатории «%2».\n\n"
                                 "Создать её здесь?")
                      .arg(QDir::toNativeSeparators(QDir::currentPath()), kDatabaseFileName);
    create.buttons = ui::mbYes | ui::mbNo;
    create.defaultButton = ui::mbNo;
    // Any answer but Yes leaves the folder without a database and returns without an error.
    if (ui::MessageBox(create) != ui::mbYes)
        return;

    ui::MessageBoxRequest content;
    content.caption = create.caption;
    content.icon = ui::MessageIcon::Question;
    content.text = QStringLiteral("Заполнить новую базу примерами (организации, средства защиты, "
                                  "испытания)?\n\n"
                                  "«Да» — база с примерами.\n"
                                  "«Нет» — пустая база: восемь таблиц без записей.");
    content.buttons = ui::mbYes | ui::mbNo;
    content.defaultButton = ui::mbNo;
    const bool withDemoData = ui::MessageBox(content) == ui::mbYes;
    CreateLaboratoryDatabase(QDir::current().filePath(kDatabaseFileName), withDemoData);
}
