#pragma once

#include <QString>
#include <rtl/ustring.hxx>
#include <stdexcept>

// What the server module shows to the program and to the tests that look into the office.
#ifndef OVOFFICE_SERVER_API
#define OVOFFICE_SERVER_API __attribute__((visibility("default")))
#endif

namespace com::sun::star {}
namespace css = com::sun::star;

namespace office {

inline QString ToQString(const rtl::OUString& s)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.getStr()), s.getLength());
}

inline rtl::OUString ToOUString(const QString& s)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}

// A failure of the office with the text the user reads.
class OVOFFICE_SERVER_API OfficeError : public std::runtime_error {
public:
    explicit OfficeError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The message of a UNO exception, without the source location debug builds of the office
// append (" at ./framework/source/...cxx:189").
OVOFFICE_SERVER_API QString UnoMessage(const rtl::OUString& message);

}  // namespace office
