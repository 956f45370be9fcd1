/*
 * Implements the tagged value passed to and from automation objects: the type code in vt_ selects
 * which of int_, string_, object_ or ref_ holds the value. By-reference variants keep only a
 * pointer. Each reader goes through Resolved, which follows references, including chains of them,
 * to a plain value before converting or comparing. Each conversion accepts only certain kinds and
 * throws EVariantError for the rest.
 */
#include "Variant.h"

#include "rtl/Exception.h"

namespace automation {

namespace {

// Has the same value as DISP_E_PARAMNOTFOUND, the code Omitted and Dispatch use to mark a missing
// argument.
constexpr HRESULT kParamNotFound = HRESULT(0x80020004u);

[[noreturn]] void ConversionFailed()
{
    throw rtl::EVariantError(QStringLiteral("Invalid variant type conversion"));
}

}  // namespace

// True is stored as VARIANT_TRUE (-1), so ToInt of true gives -1.
Variant::Variant(bool value) : vt_(VT_BOOL), int_(value ? VARIANT_TRUE : VARIANT_FALSE) {}

Variant::Variant(qint32 value) : vt_(VT_I4), int_(value) {}

Variant::Variant(const QString& value) : vt_(VT_BSTR), string_(value) {}

Variant::Variant(const char* utf8) : vt_(VT_BSTR), string_(QString::fromUtf8(utf8)) {}

// A null object pointer makes an empty variant, not a dispatch one.
Variant::Variant(DispatchPtr object)
    : vt_(object ? VT_DISPATCH : VT_EMPTY), object_(std::move(object))
{
}

Variant Variant::Error(HRESULT code)
{
    Variant v;
    v.vt_ = VT_ERROR;
    v.int_ = code;
    return v;
}

Variant Variant::ByRef(QString& target)
{
    Variant v;
    v.vt_ = VT_BSTR | VT_BYREF;
    // Only the address is kept; the target must outlive every use of this variant.
    v.ref_ = &target;
    return v;
}

Variant Variant::ByRef(Variant& target)
{
    Variant v;
    v.vt_ = VT_VARIANT | VT_BYREF;
    v.ref_ = &target;
    return v;
}

Variant Variant::Resolved() const
{
    // A string reference resolves to a copy of the string; a variant reference recurses, so a
    // reference to a reference still ends at a value.
    if (vt_ == (VT_BSTR | VT_BYREF))
        return Variant(*static_cast<const QString*>(ref_));
    if (vt_ == (VT_VARIANT | VT_BYREF))
        return static_cast<const Variant*>(ref_)->Resolved();
    return *this;
}

bool Variant::IsOmitted() const
{
    const Variant v = Resolved();
    return v.vt_ == VT_ERROR && v.int_ == kParamNotFound;
}

bool Variant::ToBool() const
{
    const Variant v = Resolved();
    switch (v.vt_) {
    case VT_EMPTY:
        return false;
    case VT_BOOL:
    case VT_I4:
        return v.int_ != 0;
    case VT_BSTR:
        // Strings accept "true" and "false" in any case, otherwise a whole number after trimming:
        // " 0 " gives false, "2" gives true, and "yes" throws.
        if (v.string_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (v.string_.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        {
            bool ok = false;
            const int n = v.string_.trimmed().toInt(&ok);
            if (ok)
                return n != 0;
        }
        break;
    default:
        break;
    }
    ConversionFailed();
}

qint32 Variant::ToInt() const
{
    const Variant v = Resolved();
    switch (v.vt_) {
    case VT_EMPTY:
        return 0;
    case VT_BOOL:
    case VT_I4:
        return v.int_;
    case VT_BSTR: {
        bool ok = false;
        const int n = v.string_.trimmed().toInt(&ok);
        if (ok)
            return n;
        break;
    }
    default:
        break;
    }
    ConversionFailed();
}

QString Variant::ToString() const
{
    const Variant v = Resolved();
    switch (v.vt_) {
    case VT_EMPTY:
        return QString();
    case VT_BOOL:
        return v.int_ ? QStringLiteral("True") : QStringLiteral("False");
    case VT_I4:
        return QString::number(v.int_);
    case VT_BSTR:
        return v.string_;
    default:
        break;
    }
    ConversionFailed();
}

DispatchPtr Variant::ToDispatch() const
{
    const Variant v = Resolved();
    if (v.vt_ != VT_DISPATCH)
        ConversionFailed();
    return v.object_;
}

HRESULT Variant::ErrorCode() const
{
    const Variant v = Resolved();
    if (v.vt_ != VT_ERROR)
        ConversionFailed();
    return v.int_;
}

bool Variant::operator==(const Variant& other) const
{
    const Variant a = Resolved();
    const Variant b = other.Resolved();
    // Booleans and integers compare by number: Variant(true) equals Variant(-1) but not
    // Variant(1).
    const auto numeric = [](quint16 vt) { return vt == VT_BOOL || vt == VT_I4; };
    if (numeric(a.vt_) && numeric(b.vt_))
        return a.int_ == b.int_;
    if (a.vt_ != b.vt_)
        return false;
    switch (a.vt_) {
    case VT_EMPTY:
        return true;
    case VT_BSTR:
        return a.string_ == b.string_;
    case VT_DISPATCH:
        // Objects are equal only when both point at the same instance.
        return a.object_ == b.object_;
    case VT_ERROR:
        return a.int_ == b.int_;
    default:
        return false;
    }
}

QString Variant::Describe() const
{
    // Unlike the other readers it does not resolve first, so the chain of references shows in the
    // text.
    if (vt_ == (VT_BSTR | VT_BYREF))
        return QStringLiteral("VT_BSTR|VT_BYREF \"%1\"").arg(*static_cast<const QString*>(ref_));
    if (vt_ == (VT_VARIANT | VT_BYREF))
        return QStringLiteral("VT_VARIANT|VT_BYREF -> %1").arg(static_cast<const Variant*>(ref_)->Describe());
    switch (vt_) {
    case VT_EMPTY:
        return QStringLiteral("VT_EMPTY");
    case VT_BOOL:
        return QStringLiteral("VT_BOOL %1").arg(int_);
    case VT_I4:
        return QStringLiteral("VT_I4 %1").arg(int_);
    case VT_BSTR:
        return QStringLiteral("VT_BSTR \"%1\"").arg(string_);
    case VT_DISPATCH:
        return QStringLiteral("VT_DISPATCH");
    case VT_ERROR:
        // Error codes are printed in hex without zero padding.
        return QStringLiteral("VT_ERROR %1").arg(QString::number(quint32(int_), 16).toUpper());
    default:
        return QStringLiteral("VT %1").arg(vt_);
    }
}

}  // namespace automation
