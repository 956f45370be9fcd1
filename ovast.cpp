#include "DataFolder.h"
#include "Units.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "rtl/Exception.h"

#include <QStringList>

int main(int argc, char** argv)
{
    ui::TApplication application;
    // Started from the desktop menu, the program works in the laboratory's data folder.
    try {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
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
