#pragma once

#include "Office.h"
#include "Uno.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace office {

// The office process and our bridge to it, shared by every application object: started or
// reached on first use, reached again after it went away.
class OVOFFICE_SERVER_API OfficeConnection {
public:
    static OfficeConnection& Instance();

    void Configure(const Options& options);
    // The office's desktop; throws OfficeError when the office is missing or does not answer.
    css::uno::Reference<css::frame::XDesktop2> Desktop();
    // True when the office process is ours: we started it, nobody else was running.
    bool StartedByUs() const;
    // Asks an office we started to end and waits for it; kills it when it does not.
    void TerminateStarted();
    // Drops the bridge and the local runtime context, leaving the office as it is.
    void Release();
    // Whether documents of the office reached can appear on the screen: an office started
    // without windows, or one without a window system, shows nothing.
    bool CanShowWindows() const;

private:
    OfficeConnection() = default;
    QString ProgramDir() const;
    void BootstrapLocal(const QString& programDir);
    css::uno::Reference<css::uno::XComponentContext> TryConnect();
    void Launch(const QString& programDir);
    bool LaunchedAlive();
    void WaitForLaunched(const QString& programDir);
    QString PipeName() const;

    Options options_;
    css::uno::Reference<css::uno::XComponentContext> local_;
    css::uno::Reference<css::uno::XComponentContext> remote_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
    qint64 launchedPid_ = 0;
    // How the launched process ended (a waitpid status), once it has.
    int launchedStatus_ = 0;
    bool launchedHeadless_ = false;
    bool canShowWindows_ = false;
    bool startedByUs_ = false;
};

}  // namespace office
