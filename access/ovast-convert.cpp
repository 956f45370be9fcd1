// ovast-convert SOURCE.mdb TARGET: the lab's Access database into the program's SQLite file,
// without windows, for scripts and for the lab's IT.
#include "access/Conversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The library writes warnings of its own in English to standard error; from here on they go
// nowhere and the user reads only this command's messages, on the descriptor returned.
int QuietLibrary()
{
    const int ours = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (ours < 0 || nowhere < 0)
        return STDERR_FILENO;
    dup2(nowhere, STDERR_FILENO);
    close(nowhere);
    return ours;
}

// A line from standard input, not shown while it is typed on a terminal.
QString ReadPassword(QTextStream& err)
{
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << '\n';
    }
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QFile messages;
    messages.open(QuietLibrary(), QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream err(&messages);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        err << "Использование: ovast-convert ИСХОДНЫЙ.mdb НОВЫЙ_ФАЙЛ\n"
               "Переносит базу данных Microsoft Access 97–2003 (.mdb) в новый файл SQLite для OVAST. "
               "Пароль базы, если он есть, читается со стандартного ввода. Существующий файл не перезаписывается.\n";
        return 2;
    }
    const QString source = arguments[1];
    const QString target = arguments[2];
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        err << "ovast-convert: файл «" << target << "» уже существует; он не будет перезаписан.\n";
        return 1;
    }
    accessdb::RemovePendingFileOnSignals();
    auto fail = [&](const QString& why) {
        out.flush();
        err << "ovast-convert: преобразование не выполнено: " << why << ". Файл «" << target << "» не создан.\n";
        return 1;
    };
    try {
        QString password;
        if (!accessdb::DatabasePassword(source).isEmpty()) {
            err << "База данных «" << source << "» защищена паролем. Пароль: ";
            err.flush();
            password = ReadPassword(err);
        }
        accessdb::ConvertedDatabase converted(source, QFileInfo(target).absolutePath(), [&out](const QString& line) {
            out << line << '\n';
            out.flush();
        }, password);
        converted.Place(target);
        for (const QString& line : accessdb::SummaryLines(converted.Report()))
            out << line << '\n';
        out << "Готово: «" << target << "».\n";
        return 0;
    } catch (const accessdb::ConversionError& error) {
        return fail(error.Message());
    } catch (const std::exception& error) {
        return fail(QString::fromLocal8Bit(error.what()));
    }
}
