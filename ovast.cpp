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

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The check of the history runs without windows, for a scheduled job.
    if (QString folder; history::IsCheckCommand(arguments, &folder)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        return history::RunCheckCommand(
            QDir(folder.isEmpty() ? QDir::currentPath() : folder).absoluteFilePath(kDatabaseFileName), out);
    }
    ui::TApplication application;
    // Started from the desktop menu, the program works in the laboratory's data folder.
    try {
        if (const auto folder = DataFolderArgument(arguments))
            EnterDataFolder(*folder);
    } catch (const std::exception& error) {
        ui::MessageBoxRequest box;
        box.text = ui::ErrorReportText(rtl::MessageOf(error));
        box.caption = QStringLiteral("OVAST");
        box.icon = ui::MessageIcon::Error;
        box.taskModal = true;
        ui::MessageBox(box);
        return 1;
    }
    return ui::RunProgram(StartUp, ShutDown);
}
