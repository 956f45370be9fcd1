// ovast-pgcopy: moves a laboratory's database onto a PostgreSQL server: the program's SQLite
// file, or an Access file, converted first as ovast-convert converts it.
//
//   ovast-pgcopy ИСТОЧНИК.mdb "host=… port=… dbname=… user=…"
//   ovast-pgcopy --schema ИСТОЧНИК.mdb      prints the server's table definitions
//
// With the tables come the program's own server objects (journal, report archive, history
// guards) and the reports archived in the folder beside an SQLite file.

#include "access/Conversion.h"
#include "db/ServerCopy.h"
#include "journal/JournalConnection.h"
#include "journal/JournalDatabase.h"
#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace {

void Print(FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int Usage()
{
    Print(stderr, QStringLiteral(
        "Использование:\n"
        "  ovast-pgcopy ИСТОЧНИК.mdb \"host=СЕРВЕР port=5432 dbname=БАЗА user=ПОЛЬЗОВАТЕЛЬ\"\n"
        "      копирует все таблицы базы (SQLite или Access) в пустую базу PostgreSQL и сверяет копию\n"
        "      (пароль берётся из ~/.pgpass или переменной PGPASSWORD);\n"
        "  ovast-pgcopy --schema ИСТОЧНИК.mdb\n"
        "      выводит определения таблиц для сервера"));
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2)
        return Usage();
    const bool schemaOnly = arguments[0] == QLatin1String("--schema");
    const QString source = schemaOnly ? arguments[1] : arguments[0];
    if (!QFileInfo(source).isFile()) {
        Print(stderr, QStringLiteral("Файл «%1» не найден").arg(source));
        return 1;
    }
    // An Access file goes through the program's own file in a temporary folder, checked
    // against its source there, then that file is copied and checked against the server.
    QTemporaryDir staging;
    std::optional<accessdb::ConvertedDatabase> converted;
    QString sqliteFile = source;
    try {
        if (accessdb::IsAccessFile(source)) {
            if (!staging.isValid()) {
                Print(stderr, QStringLiteral("Ошибка: не удалось создать временную папку: %1").arg(staging.errorString()));
                return 1;
            }
            const auto progress = [schemaOnly](const QString& line) { Print(schemaOnly ? stderr : stdout, line); };
            converted.emplace(source, staging.path(), progress);
            sqliteFile = staging.filePath(QStringLiteral("converted.sqlite"));
            converted->Place(sqliteFile);
            for (const QString& line : accessdb::SummaryLines(converted->Report()))
                progress(line);
        }
    } catch (const accessdb::ConversionError& e) {
        Print(stderr, QStringLiteral("Ошибка: ") + e.Message());
        return 1;
    }
    try {
        if (schemaOnly) {
            std::fputs(db::ServerSchemaOf(sqliteFile).toUtf8().constData(), stdout);
            return 0;
        }
        // The program's own objects come along, and the reports archived beside the file go
        // into the server's archive with their rows.
        int reports = 0;
        QStringList missing;
        const QList<db::CopiedTable> tables = db::CopySqliteToServer(
            sqliteFile, arguments[1].toUtf8(), [](const QString& step) { Print(stdout, step); },
            [&](const db::ServerStatement& run) {
                journal::MakeServerObjects(*journal::WithinServerTransaction(run));
                missing = journal::ForEachArchivedReport(sqliteFile, [&](qint64 code, const QByteArray& pdf) {
                    run(QStringLiteral("INSERT INTO \"Протоколы журнала\" (\"Код\", \"Протокол\") VALUES ($1, $2)"),
                        {code, pdf});
                    ++reports;
                });
            });
        if (reports > 0 || !missing.isEmpty())
            Print(stdout, QStringLiteral("Протоколы из папки «%1»: перенесено %2")
                              .arg(journal::ArchiveDirOf(sqliteFile)).arg(reports));
        if (!missing.isEmpty())
            Print(stdout, QStringLiteral("Нет в папке протоколов, названных в журнале (%1): %2")
                              .arg(missing.size()).arg(missing.join(QStringLiteral(", "))));
        for (const db::CopiedTable& t : tables)
            Print(stdout, QStringLiteral("«%1»: строк %2, контрольная сумма %3 — совпадает")
                              .arg(t.name).arg(t.rows).arg(QString::fromLatin1(t.checksum)));
        Print(stdout, QStringLiteral("Копирование завершено: таблиц %1").arg(tables.size()));
        return 0;
    } catch (const rtl::Exception& e) {
        Print(stderr, QStringLiteral("Ошибка: ") + e.Message());
        return 1;
    }
}
