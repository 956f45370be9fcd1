/*
 * Reads the server settings file beside a database and turns it into a libpq connection text, or
 * refuses it with a single rtl::EDatabaseError. The file is decoded as strict UTF-8 and then
 * scanned line by line. The section header and each key=value line are checked as they come, and
 * the first problem ends the read through Refusal, naming the line. After the loop, the presence
 * of the section and of the required keys is checked. Accepted values are written in the order of
 * Keys, each one single-quoted.
 */
#include "ServerSettings.h"

#include "rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringConverter>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace db {

namespace {

// A value as libpq's connection text takes it.
QByteArray ConnInfoValue(const QString& value)
{
    QByteArray quoted = value.toUtf8();
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again: it's becomes 'it\'s'.
    quoted.replace("\\", "\\\\");
    quoted.replace("'", "\\'");
    return '\'' + quoted + '\'';
}

// The keys the section takes, as named in the file and as libpq names them.
struct Key {
    const char* name;
    const char* keyword;
    bool required;
};
// The order here is the order of the connection text. Only port may be left out.
constexpr Key Keys[] = {
    {"host", "host", true}, {"port", "port", false}, {"database", "dbname", true}, {"user", "user", true}};

class Refusal {
public:
    explicit Refusal(const QString& path) : path_(path) {}

    // Both forms end in Throw, which adds the file name and its folder with native separators;
    // neither returns.
    [[noreturn]] void At(int line, const QString& what) const
    {
        Throw(QStringLiteral(", строка %1: %2").arg(line).arg(what));
    }
    [[noreturn]] void Whole(const QString& what) const { Throw(QStringLiteral(": ") + what); }

private:
    [[noreturn]] void Throw(const QString& where) const
    {
        const QFileInfo file(path_);
        throw rtl::EDatabaseError(QStringLiteral("Файл настроек сервера «%1» в папке «%2»%3. Исправьте файл или "
                                                 "уберите его из папки, чтобы работать с файлом базы данных.")
                                      .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()), where));
    }

    QString path_;
};

QString AllowedKeys()
{
    QStringList names;
    for (const Key& key : Keys)
        names << QString::fromLatin1(key.name);
    return names.join(QStringLiteral(", "));
}

}  // namespace

QString ServerSettingsPath(const QString& databasePath)
{
    return QFileInfo(databasePath).dir().filePath(QString::fromLatin1(ServerSettingsFileName));
}

std::optional<QByteArray> ServerConnectionInfo(const QString& settingsPath)
{
    // A missing file is not an error and yields nullopt, but a file that exists and cannot be
    // opened is refused.
    if (!QFileInfo::exists(settingsPath))
        return std::nullopt;
    const Refusal refuse(settingsPath);
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly))
        refuse.Whole(QStringLiteral("не читается (%1)").arg(file.errorString()));
    // A stateless decoder flags any invalid byte, and then the whole file is refused rather than
    // read with replacement characters.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(file.readAll());
    if (utf8.hasError())
        refuse.Whole(QStringLiteral("записан не в кодировке UTF-8"));

    QHash<QString, std::pair<QString, int>> values;  // by key: the value and its line
    int sectionLine = 0;
    const QStringList lines = text.split(u'\n');
    for (int n = 1; n <= lines.size(); ++n) {
        // Trimming also drops a trailing carriage return, so lines ending in CRLF read the same.
        QString line = lines[n - 1].trimmed();
        // A byte-order mark is recognised only at the start of the first line.
        if (n == 1 && line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        // Headers are matched case-insensitively after trimming, so [ Database ] is accepted; any
        // other name, or a second header, is refused.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString section = line.mid(1, line.size() - 2).trimmed();
            if (section.compare(QLatin1String("database"), Qt::CaseInsensitive) != 0)
                refuse.At(n, QStringLiteral("раздел «[%1]» программе неизвестен, она читает только раздел [database]")
                                 .arg(section));
            if (sectionLine)
                refuse.At(n, QStringLiteral("раздел [database] уже начат в строке %1").arg(sectionLine));
            sectionLine = n;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            refuse.At(n, QStringLiteral("«%1» — не раздел [database] и не параметр вида имя=значение").arg(line));
        const QString name = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // Only a pair enclosing the whole value is removed, and inner quotes stay. A value of ""
        // becomes empty and is refused below.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // This check comes first, so a password line before the section is reported as misplaced
        // rather than as a password.
        if (!sectionLine)
            refuse.At(n, QStringLiteral("параметр «%1» стоит до раздела [database]").arg(name));
        if (name.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            refuse.At(n, QStringLiteral("пароль в этом файле не хранится: задайте его в ~/.pgpass или в переменной "
                                        "PGPASSWORD, или введите, когда программа спросит"));
        const auto key = std::find_if(std::begin(Keys), std::end(Keys), [&name](const Key& k) {
            return name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0;
        });
        if (key == std::end(Keys))
            refuse.At(n, QStringLiteral("параметр «%1» программе неизвестен (допустимы %2)").arg(name, AllowedKeys()));
        const QString canonical = QString::fromLatin1(key->name);
        // Duplicates are found by the canonical name, so Host and host on two lines collide.
        if (values.contains(canonical))
            refuse.At(n, QStringLiteral("параметр «%1» уже задан в строке %2").arg(canonical).arg(values[canonical].second));
        if (value.isEmpty())
            refuse.At(n, QStringLiteral("у параметра «%1» нет значения").arg(canonical));
        if (canonical == QLatin1String("port")) {
            bool number = false;
            // toInt fails on anything but a whole number, so 5432x is refused, and so are 0 and
            // 70000.
            const int port = value.toInt(&number);
            if (!number || port < 1 || port > 65535)
                refuse.At(n, QStringLiteral("порт «%1» должен быть числом от 1 до 65535").arg(value));
        }
        values.insert(canonical, {value, n});
    }
    // A file holding only comments and blank lines ends here.
    if (!sectionLine)
        refuse.Whole(QStringLiteral("в нём нет раздела [database] с параметрами %1").arg(AllowedKeys()));
    QStringList missing;
    for (const Key& key : Keys)
        if (key.required && !values.contains(QString::fromLatin1(key.name)))
            missing << QStringLiteral("«%1»").arg(QString::fromLatin1(key.name));
    if (!missing.isEmpty())
        refuse.At(sectionLine, QStringLiteral("в разделе [database] не %1 %2")
                                   .arg(missing.size() == 1 ? QStringLiteral("задан параметр") : QStringLiteral("заданы параметры"),
                                        missing.join(QStringLiteral(", "))));

    QByteArray info;
    for (const Key& key : Keys) {
        // A port left out reads as an empty value and gets DefaultServerPort; the required keys
        // are known to be present by now.
        const QString value = values.value(QString::fromLatin1(key.name)).first;
        info += QByteArray(key.keyword) + '='
                + ConnInfoValue(value.isEmpty() ? QString::number(DefaultServerPort) : value) + ' ';
    }
    // With host=srv, database=books and user=clerk, the result is host='srv' port='5432'
    // dbname='books' user='clerk' application_name='ovast'.
    info += "application_name='ovast'";
    return info;
}

}  // namespace db
