#pragma once

#include <QString>
#include <exception>

namespace db {

// How the data layer reaches the user when nobody called it: a table its description opens at
// start-up, a database another program holds. The program installs the windowed prompts at
// start-up (the application object does); tests install their own. Without any, a question
// gets its safe answer (do not retry) and a report goes to the log.
class Prompts {
public:
    virtual ~Prompts() = default;
    // `message` says what holds the database; true to try again.
    virtual bool AskToRetry(const QString& message) = 0;
    // An error no caller can take, such as a table that failed to open when its window was
    // made. Silent errors (rtl::EAbort) never get here.
    virtual void Report(const std::exception& error) = 0;
};

// The prompts in use; `prompts` stays owned by the caller, nullptr restores the default.
void SetPrompts(Prompts* prompts);
Prompts& CurrentPrompts();

// Reports through the current prompts, leaving out silent errors.
void ReportLoadError(const std::exception& error);

}  // namespace db
