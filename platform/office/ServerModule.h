#pragma once

#include "Office.h"
#include "automation/Dispatch.h"

// What the server module hands the program: the loader finds the module's one exported
// function by name and calls through the table it returns.
namespace office {

#ifndef OVOFFICE_SERVER_API
#define OVOFFICE_SERVER_API __attribute__((visibility("default")))
#endif

struct ServerModule {
    // Connects to (or starts) the office with these options and makes an application object;
    // on failure returns the status and the message the user reads.
    automation::HRESULT (*createApplication)(const Options& options, automation::DispatchPtr& object,
                                             QString& error);
    // Takes the options for the next connection; one already made stays.
    void (*configure)(const Options& options);
    void (*terminateStarted)();
    void (*release)();
};

}  // namespace office

#define OVOFFICE_SERVER_ENTRY "ovoffice_server_module"
extern "C" OVOFFICE_SERVER_API const office::ServerModule* ovoffice_server_module();
