/*
 * Program entry point. --help and --version are answered on the terminal before any Qt object
 * exists. --check-history runs headless under QCoreApplication, prints to stdout and returns the
 * check's code. Otherwise the GUI application is made and switched into the data folder when one
 * is asked for; a failure there shows an error box and exits with 1. Then control passes to the
 * run loop with StartUp and ShutDown.
 */
#include "DataFolder.h"
#include "history/CheckCommand.h"
#include "Units.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// --help and --version answer on the terminal and start no window.
std::optional<int> AnswerOnTerminal(int argc, char** argv)
{
    // Only a lone argument is answered here; "--version" with anything after it goes on to the
    // normal start.
    if (argc != 2)
        return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--version") {
        std::fputs("ovast " OVAST_VERSION "\n", stdout);
        return 0;
    }
    if (option == "--help" || option == "-h") {
        std::fputs("Использование: ovast [--data-folder [ПАПКА]]\n"
                   "               ovast --check-history [ПАПКА]\n"
                   "Учёт испытаний средств защиты электролаборатории.\n\n"
                   "Без параметров программа работает с базой «ovast 2 ver.mdb» в текущей папке.\n"
                   "  --data-folder [ПАПКА]  работать в папке данных (без ПАПКИ: ~/.local/share/ovast);\n"
                   "                         так программу запускает меню\n"
                   "  --check-history [ПАПКА]\n"
                   "                         проверить историю изменений и архив протоколов базы\n"
                   "                         в ПАПКЕ (без ПАПКИ: в текущей) и выйти\n"
                   "  --help                 показать эту справку и выйти\n"
                   "  --version              показать версию и выйти\n\n"
                   "Подробно: man ovast.\n",
                   stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> code = AnswerOnTerminal(argc, argv))
        return *code;
    QStringList arguments;
    // Converted with the local 8-bit encoding, so that folder names reach Qt as the terminal typed
    // them.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The check of the history runs without windows, for a scheduled job.
    if (QString folder; history::IsCheckCommand(arguments, &folder)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        // An empty folder means the current one; the database file name is joined to it as an
        // absolute path.
        return history::RunCheckCommand(
            QDir(folder.isEmpty() ? QDir::currentPath() : folder).absoluteFilePath(kDatabaseFileName), out);
    }
    ui::TApplication application;
    // Started from the desktop menu, the program works in the laboratory's data folder.
    try {
        // With no data folder among the arguments, the working folder is left as it is.
        if (const auto folder = DataFolderArgument(arguments))
            EnterDataFolder(*folder);
    } catch (const std::exception& error) {
        ui::MessageBoxRequest box;
        box.text = ui::ErrorReportText(rtl::MessageOf(error));
        box.caption = QStringLiteral("OVAST");
        box.icon = ui::MessageIcon::Error;
        box.taskModal = true;
        ui::MessageBox(box);
        // The program ends with 1 after the box is closed, without entering the run loop.
        return 1;
    }
    return ui::RunProgram(StartUp, ShutDown);
}
