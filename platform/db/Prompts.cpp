/*
 * Keeps one process-wide Prompts pointer that SetPrompts installs and CurrentPrompts reads. When
 * none is installed, a logging fallback answers every question with no and writes each message
 * with qWarning.
 */
#include "Prompts.h"

#include "rtl/Exception.h"

#include <QDebug>

namespace db {

namespace {

class LogPrompts : public Prompts {
public:
    bool AskToRetry(const QString& message) override
    {
        qWarning().noquote() << message;
        return false;
    }
    bool AskToRetryServer(const QString& message) override
    {
        qWarning().noquote() << message;
        return false;
    }
    std::optional<SignIn> AskSignIn(const SignInRequest& request) override
    {
        qWarning().noquote() << request.reason;
        return std::nullopt;
    }
    void Report(const std::exception& error) override { qWarning().noquote() << rtl::MessageOf(error); }
};

LogPrompts defaultPrompts;
Prompts* installed = nullptr;

}  // namespace

void SetPrompts(Prompts* prompts)
{
    installed = prompts;
}

Prompts& CurrentPrompts()
{
    // A null pointer selects the static logging default, so callers always get a usable reference.
    return installed ? *installed : defaultPrompts;
}

void ReportLoadError(const std::exception& error)
{
    // Aborts are meant to stay silent, so they are dropped before any prompts see them.
    if (dynamic_cast<const rtl::EAbort*>(&error))
        return;
    CurrentPrompts().Report(error);
}

}  // namespace db
