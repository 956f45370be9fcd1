/*
 * Defines the root error type, which keeps its message both as a QString and as UTF-8 for what(),
 * and records the place it was raised. The free functions read message, class name and address
 * from any std::exception. For errors outside this hierarchy they fall back to what(), the RTTI
 * type name or 0.
 */
#include "Exception.h"

#include <dlfcn.h>

namespace rtl {

namespace {

// The return address of the constructor's caller, made relative to the module that holds it,
// so that the same fault gives the same address in every run.
quintptr ModuleRelative(void* address)
{
    Dl_info info{};
    // Without module information the raw address is returned unchanged, and a null address stays
    // 0.
    if (address && dladdr(address, &info) && info.dli_fbase)
        return reinterpret_cast<quintptr>(address) - reinterpret_cast<quintptr>(info.dli_fbase);
    return reinterpret_cast<quintptr>(address);
}

}  // namespace

// utf8_ is built from message_ after the message was moved in, which relies on members
// initialising in declaration order.
Exception::Exception(QString message)
    : message_(std::move(message)),
      utf8_(message_.toStdString()),
      address_(ModuleRelative(__builtin_return_address(0)))
{
}

void Exception::SetMessage(const QString& message)
{
    message_ = message;
    // utf8_ is refreshed together with message_ so that what() keeps matching Message().
    utf8_ = message_.toStdString();
}

EOleSysError::EOleSysError(QString message, qint32 errorCode)
    : EOleError(std::move(message)), errorCode_(errorCode)
{
}

EOleException::EOleException(QString message, qint32 errorCode, QString source)
    : EOleSysError(std::move(message), errorCode), source_(std::move(source))
{
}

QString ComponentMessage(const QString& componentName, const QString& message)
{
    return QStringLiteral("%1: %2").arg(componentName, message);
}

QString MessageOf(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromUtf8(error.what());
}

const char* ClassNameOf(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Exception*>(&error))
        return own->ClassName();
    return typeid(error).name();
}

quintptr AddressOf(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Exception*>(&error))
        return own->Address();
    return 0;
}

}  // namespace rtl
