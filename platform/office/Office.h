#pragma once

#include <QString>

// The "word.application" automation server on LibreOffice Writer. The server itself is a
// module loaded when the first object is created, so that the program runs without
// LibreOffice and only the report and the help document need it.
namespace office {

enum class Display {
    Automatic,  // windows on a display when there is one and the office has a window system
    Headless,   // never any window
};

struct Options {
    // The office program; empty: "soffice" on the search path, then LibreOffice's usual folder.
    QString sofficePath;
    // A profile folder of our own; empty: the user's own profile, so that a LibreOffice the
    // user already runs is reached instead of a second one being started.
    QString profileDir;
    // The pipe the office listens on for us; empty: one per user and login session.
    QString pipeName;
    Display display = Display::Automatic;
    int startTimeoutMs = 60000;
    // The server module; empty: beside the executable, then in the installed library folder.
    QString serverModule;
};

// Serves "word.application" from now on. Nothing is loaded or started until an object is
// created.
void RegisterWordApplication(const Options& options = {});

// Ends the office process this program started, closing what it still has open, and waits
// for it; an office that was already running is left alone. For the end of tests and
// benchmarks: the program itself leaves the user's documents open.
void TerminateStartedOffice();

// Drops the connection to the office, leaving the office and its documents as they are. Due
// at shut-down, after the last automation object is released and before the process ends:
// the connection must not outlive the office runtime it was made with.
void ReleaseOffice();

// The pipe name for a user in a login session: two sessions of one account (two remote
// desktops, say) each get an office of their own. The session is named by the login
// manager's session id, else by the display.
QString SessionPipeName(uint userId, const QString& sessionId, const QString& display);

}  // namespace office
