#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

namespace rtl {

// The root of every error the program raises itself. The message is what the user reads in
// the error report; the class name and the place it was raised identify it in the fatal
// start-up box.
class Exception : public std::exception {
public:
    explicit Exception(QString message);

    const QString& Message() const { return message_; }
    void SetMessage(const QString& message);

    virtual const char* ClassName() const { return "Exception"; }
    // Where the error was raised, as an offset into the module that raised it.
    quintptr Address() const { return address_; }

    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
    quintptr address_ = 0;
};

#define RTL_DECLARE_EXCEPTION(Name, Base)                          \
    class Name : public Base {                                     \
    public:                                                        \
        using Base::Base;                                          \
        const char* ClassName() const override { return #Name; }  \
    }

// The silent error: it ends an action without any report.
RTL_DECLARE_EXCEPTION(EAbort, Exception);
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EReadError, Exception);
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
RTL_DECLARE_EXCEPTION(EOutOfResources, Exception);
RTL_DECLARE_EXCEPTION(EDatabaseError, Exception);
RTL_DECLARE_EXCEPTION(EOleError, Exception);
RTL_DECLARE_EXCEPTION(EVariantError, Exception);

// A write the database refused because another user changed or deleted the row since it was
// read. Whoever holds the refused change sets `dropChange`; the error report then asks whether
// to drop the change and show the row as it is stored now.
class EChangeRefused : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EChangeRefused"; }

    std::function<void()> dropChange;
};

// An automation call that failed with a status code; the message is the system's text for
// the code, or "OLE error %.8x" when the system has none.
class EOleSysError : public EOleError {
public:
    EOleSysError(QString message, qint32 errorCode);
    const char* ClassName() const override { return "EOleSysError"; }
    qint32 ErrorCode() const { return errorCode_; }

private:
    qint32 errorCode_;
};

// An error that the automation server raised inside a call, with its own description.
class EOleException : public EOleSysError {
public:
    EOleException(QString message, qint32 errorCode, QString source);
    const char* ClassName() const override { return "EOleException"; }
    const QString& Source() const { return source_; }

private:
    QString source_;
};

// "%s: %s": a message that names the component it is about.
QString ComponentMessage(const QString& componentName, const QString& message);

// The message of any error that escapes into a report; errors we did not raise ourselves
// (std::bad_alloc and the like) report their what() text.
QString MessageOf(const std::exception& error);
const char* ClassNameOf(const std::exception& error);
quintptr AddressOf(const std::exception& error);

}  // namespace rtl
