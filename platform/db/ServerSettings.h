#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace db {

// Beside the database's name, this file sends the connection to a PostgreSQL server. It is
// read as written or refused: one section [database] with the keys host, database and user
// (required) and port (5432 when left out); section and key names match without regard to
// case; a value is taken literally, commas, quotes and spaces inside it included, only the
// spaces around it dropped and a pair of double quotes around the whole value taken off.
// Empty lines and lines starting with ';' or '#' are comments. The password is never kept
// there (libpq finds it in ~/.pgpass or PGPASSWORD, or the user is asked for it).
inline constexpr const char* ServerSettingsFileName = "ovast.ini";
inline constexpr int DefaultServerPort = 5432;

// The settings file beside a database's name, whether it exists or not.
QString ServerSettingsPath(const QString& databasePath);

// The libpq connection text the settings file gives; nullopt when there is no such file.
// Anything else in it than the above is refused with rtl::EDatabaseError, once, naming the
// file, its folder and the line: an unknown section or key, a password, a key given twice, a
// line that is neither, a bad port, or a required key missing.
std::optional<QByteArray> ServerConnectionInfo(const QString& settingsPath);

}  // namespace db
