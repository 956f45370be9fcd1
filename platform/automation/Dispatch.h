#pragma once

#include "Variant.h"

#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace automation {

using DISPID = qint32;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = HRESULT(0x80020007u);
constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);
constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = HRESULT(0x80080005u);

constexpr DISPID DISPID_UNKNOWN = -1;
// The id that names the value of a property put.
constexpr DISPID DISPID_PROPERTYPUT = -3;

enum InvokeFlags : quint16 {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
};

struct DispParams {
    std::vector<Variant> args;                     // positional, first to last
    std::vector<std::pair<DISPID, Variant>> named;  // after the positional ones
};

// What a server reports about an error raised inside a call (status DISP_E_EXCEPTION).
struct ExcepInfo {
    QString source;
    QString description;
    HRESULT scode = 0;
};

// An automation object reached by member name at the moment of each call.
class IDispatch {
public:
    virtual ~IDispatch() = default;
    // Maps names[0], a member, and names[1...], its named arguments, to ids. Names that are
    // not known get DISPID_UNKNOWN and the status is DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids) = 0;
    // result is null when the caller wants none; excepInfo is filled for DISP_E_EXCEPTION.
    virtual HRESULT Invoke(DISPID member, quint16 flags, const DispParams& params,
                           Variant* result, ExcepInfo* excepInfo) = 0;
};

// Thrown by a member of a DispatchObject: the call fails with DISP_E_EXCEPTION carrying
// this description.
class DispatchError : public std::exception {
public:
    explicit DispatchError(QString description, HRESULT scode = E_FAIL)
        : description_(std::move(description)), scode_(scode), what_(description_.toStdString()) {}
    const QString& Description() const { return description_; }
    HRESULT Code() const { return scode_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString description_;
    HRESULT scode_;
    std::string what_;
};

// The arguments of a method, by parameter position, whether given positionally or by name.
// A parameter not given reads as the omitted argument.
class Arguments {
public:
    explicit Arguments(std::vector<Variant> values) : values_(std::move(values)) {}
    int Count() const { return int(values_.size()); }
    const Variant& operator[](int index) const { return values_.at(size_t(index)); }
    bool Given(int index) const { return index < Count() && !values_[size_t(index)].IsOmitted(); }

private:
    std::vector<Variant> values_;
};

// An automation object described by a table of properties and methods, looked up ignoring
// case. A member throws DispatchError (or any std::exception) to fail the call.
class DispatchObject : public IDispatch {
public:
    HRESULT GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids) override;
    HRESULT Invoke(DISPID member, quint16 flags, const DispParams& params, Variant* result,
                   ExcepInfo* excepInfo) override;

protected:
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Variant&)>;
    using Method = std::function<Variant(const Arguments&)>;

    // A property; without a setter it is read-only.
    void AddProperty(const QString& name, Getter get, Setter set = {});
    void AddMethod(const QString& name, const QStringList& parameters, Method method);
    // The name the server gives as the source of its errors.
    virtual QString SourceName() const { return QString(); }

private:
    struct Member {
        QString name;
        QStringList parameters;
        Getter get;
        Setter set;
        Method method;
    };
    HRESULT Dispatch(const Member& m, quint16 flags, const DispParams& params, Variant* result);

    std::vector<Member> members_;
};

}  // namespace automation
