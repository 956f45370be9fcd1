// A stand-in for the word processor server module, loaded by the program's loader like the
// real one: it creates nothing and tells, in its failure, which cursor the program showed
// while it was being asked.
#include "office/ServerModule.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

automation::HRESULT CreateApplication(const office::Options&, automation::DispatchPtr&, QString& error)
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    error = QStringLiteral("cursor=%1").arg(cursor ? int(cursor->shape()) : -1);
    return automation::CO_E_SERVER_EXEC_FAILURE;
}

void Configure(const office::Options&) {}
void Nothing() {}

}  // namespace

extern "C" const office::ServerModule* ovoffice_server_module()
{
    static const office::ServerModule module{CreateApplication, Configure, Nothing, Nothing};
    return &module;
}
