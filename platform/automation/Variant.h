#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace automation {

using HRESULT = qint32;
class IDispatch;
using DispatchPtr = std::shared_ptr<IDispatch>;

// Variant type codes, as automation servers know them.
enum VarType : quint16 {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_BYREF = 0x4000,
};

// The automation boolean: True has all bits set.
constexpr qint16 VARIANT_TRUE = -1;
constexpr qint16 VARIANT_FALSE = 0;

// A value handed to or returned by an automation object. A by-reference variant points at
// storage its creator keeps alive for the length of the call.
class Variant {
public:
    Variant() = default;
    Variant(bool value);
    Variant(qint32 value);
    Variant(const QString& value);
    Variant(const char* utf8);
    Variant(DispatchPtr object);

    static Variant Error(HRESULT code);
    static Variant ByRef(QString& target);
    static Variant ByRef(Variant& target);

    // The full type code, VT_BYREF included.
    quint16 Type() const { return vt_; }
    bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }
    // The value itself, with any reference followed.
    Variant Resolved() const;

    bool IsEmpty() const { return Resolved().vt_ == VT_EMPTY; }
    bool IsObject() const { return Resolved().vt_ == VT_DISPATCH; }
    // An argument left out by the caller: the "parameter not found" error.
    bool IsOmitted() const;

    // Conversions as automation servers apply them to arguments; a value that cannot be
    // converted throws EVariantError.
    bool ToBool() const;
    qint32 ToInt() const;
    QString ToString() const;
    DispatchPtr ToDispatch() const;
    HRESULT ErrorCode() const;

    // Holds for two values of the same kind and value, booleans and integers compared by
    // number; references are followed.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

    // A short description for messages and test failures, e.g. "VT_BSTR|VT_BYREF \"x\"".
    QString Describe() const;

private:
    quint16 vt_ = VT_EMPTY;
    qint32 int_ = 0;  // VT_BOOL (0 or -1), VT_I4, VT_ERROR
    QString string_;
    DispatchPtr object_;
    void* ref_ = nullptr;  // QString* for VT_BSTR|VT_BYREF, Variant* for VT_VARIANT|VT_BYREF
};

}  // namespace automation
