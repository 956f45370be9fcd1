#pragma once

#include <QString>

// The "word.application" automation server on LibreOffice Writer.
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
    // The pipe the office listens on for us; empty: one per user.
    QString pipeName;
    Display display = Display::Automatic;
    int startTimeoutMs = 60000;
};

// Serves "word.application" from now on. Nothing starts until an object is created.
void RegisterWordApplication(const Options& options = {});

// Ends the office process this program started, closing what it still has open, and waits
// for it; an office that was already running is left alone. For the end of tests and
// benchmarks: the program itself leaves the user's documents open.
void TerminateStartedOffice();

}  // namespace office
