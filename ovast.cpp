#include "Units.h"
#include "ui/Application.h"

int main()
{
    ui::TApplication application;
    return ui::RunProgram(StartUp, ShutDown);
}
