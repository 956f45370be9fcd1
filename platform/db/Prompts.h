#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace db {

// What the server asks before it lets the program in: the server as the messages name it, the
// user name to offer, and why it asks (the password is missing, or was refused).
struct SignInRequest {
    QString server;
    QString user;
    QString reason;
};

// A user name and password typed in for a server. The password is kept in memory only, for
// the connections of this run; it is never written anywhere, printed or logged.
struct SignIn {
    QString user;
    QString password;
};

// How the data layer reaches the user when nobody called it: a table its description opens at
// start-up, a database another program holds, a server that is away or wants a password. The
// program installs the windowed prompts at start-up (the application object does); tests
// install their own. Without any, a question gets its safe answer (do not retry, no sign-in)
// and a report goes to the log.
class Prompts {
public:
    virtual ~Prompts() = default;
    // `message` says what holds the database; true to try again.
    virtual bool AskToRetry(const QString& message) = 0;
    // The server could not be reached as the program started; `message` names it and says
    // what to check. True to try again now; false to start without the data, which then come
    // by themselves once the server answers.
    virtual bool AskToRetryServer(const QString& message) = 0;
    // The user name and password to try; nullopt when the user gives none.
    virtual std::optional<SignIn> AskSignIn(const SignInRequest& request) = 0;
    // Another program holds the database and it is waited for: `message` says so for as long
    // as the wait lasts, an empty one ends it. Nothing to answer; nothing by default.
    virtual void ShowWaiting(const QString& message) { (void)message; }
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
