// ovast-convert SOURCE.mdb TARGET: the lab's Access database into the program's SQLite file,
// without windows, for scripts and for the lab's IT.
#include "access/Conversion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        err << "Использование: ovast-convert ИСХОДНЫЙ.mdb НОВЫЙ_ФАЙЛ\n"
               "Переносит базу данных Microsoft Access (Jet 3 или Jet 4) в новый файл SQLite "
               "для OVAST. Существующий файл не перезаписывается.\n";
        return 2;
    }
    const QString source = arguments[1];
    const QString target = arguments[2];
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        err << "ovast-convert: файл «" << target << "» уже существует; он не будет перезаписан.\n";
        return 1;
    }
    try {
        accessdb::ConvertedDatabase converted(source, QFileInfo(target).absolutePath(), [&out](const QString& line) {
            out << line << '\n';
            out.flush();
        });
        converted.Place(target);
        for (const QString& line : accessdb::SummaryLines(converted.Report()))
            out << line << '\n';
        out << "Готово: «" << target << "».\n";
        return 0;
    } catch (const accessdb::ConversionError& error) {
        out.flush();
        err << "ovast-convert: преобразование не выполнено: " << error.Message() << ". Файл «" << target
            << "» не создан.\n";
        return 1;
    }
}
