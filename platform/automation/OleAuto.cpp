/*
 * Provides the late-bound helpers. Get, Put and Call build argument lists for one internal Invoke.
 * It checks for cancellation, resolves the member and argument names through GetIDsOfNames, writes
 * the resolved ids into the named arguments, then calls the object. A failing status becomes an
 * rtl exception. Its text comes from the object's description, GetErrorInfo or SysErrorMessage,
 * trimmed by TrimMessage, with a hex code text as the last resort.
 */
#include "OleAuto.h"

#include "rtl/Cancel.h"
#include "rtl/Exception.h"

namespace automation {

namespace {

[[noreturn]] void RaiseStatus(HRESULT code)
{
    throw rtl::EOleSysError(OleErrorMessage(code), code);
}

DispatchPtr DispatchOf(const Variant& object)
{
    if (!object.IsObject())
        throw rtl::EVariantError(QStringLiteral("Invalid variant operation"));
    return object.ToDispatch();
}

void Invoke(const Variant& object, const QString& member, quint16 flags, DispParams params,
            const QStringList& argumentNames, Variant* result)
{
    // Work nobody waits for any more makes no further call.
    rtl::CheckCancelled();
    const DispatchPtr dispatch = DispatchOf(object);
    QStringList names{member};
    names += argumentNames;
    std::vector<DISPID> ids;
    // Any miss, an unknown named argument included, is reported as the member not being supported.
    if (dispatch->GetIDsOfNames(names, ids) != S_OK)
        throw rtl::EOleError(
            QStringLiteral("Method '%1' not supported by automation object").arg(member));
    // Named entries were pushed in the same order as argumentNames, so entry n takes ids[n+1]. For
    // Put that list is empty and its one entry keeps DISPID_PROPERTYPUT.
    for (qsizetype n = 0; n < argumentNames.size(); ++n)
        params.named[size_t(n)].first = ids[size_t(n + 1)];

    ExcepInfo excep;
    const HRESULT status = dispatch->Invoke(ids[0], flags, params, result, &excep);
    if (status == S_OK)
        return;
    if (status == DISP_E_EXCEPTION) {
        QString message = TrimMessage(excep.description);
        if (message.isEmpty())
            message = OleErrorMessage(excep.scode);
        throw rtl::EOleException(message, excep.scode, excep.source);
    }
    RaiseStatus(status);
}

}  // namespace

Variant CreateOleObject(const QString& progId)
{
    rtl::CheckCancelled();
    CLSID clsid;
    HRESULT status = CLSIDFromProgID(progId, &clsid);
    if (status != S_OK)
        RaiseStatus(status);
    DispatchPtr object;
    status = CoCreateInstance(clsid, object);
    if (status != S_OK) {
        // Prefers the text the failing factory left with SetErrorInfo over the generic status
        // text.
        const QString description = TrimMessage(GetErrorInfo());
        if (!description.isEmpty())
            throw rtl::EOleSysError(description, status);
        RaiseStatus(status);
    }
    return Variant(std::move(object));
}

Variant Get(const Variant& object, const QString& member)
{
    Variant result;
    // Both flags are set so that either a property getter or a method without arguments answers.
    Invoke(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, &result);
    return result;
}

void Put(const Variant& object, const QString& member, const Variant& value)
{
    DispParams params;
    params.named.emplace_back(DISPID_PROPERTYPUT, value);
    Invoke(object, member, DISPATCH_PROPERTYPUT, std::move(params), {}, nullptr);
}

void Call(const Variant& object, const QString& member, std::initializer_list<Variant> args,
          std::initializer_list<NamedArgument> named)
{
    DispParams params;
    params.args.assign(args.begin(), args.end());
    QStringList names;
    for (const NamedArgument& a : named) {
        names << a.name;
        params.named.emplace_back(DISPID_UNKNOWN, a.value);
    }
    Invoke(object, member, DISPATCH_METHOD, std::move(params), names, nullptr);
}

Variant Omitted()
{
    // The static target outlives every call, so the returned reference stays valid; IsOmitted
    // follows it and finds the error value.
    static Variant paramNotFound = Variant::Error(DISP_E_PARAMNOTFOUND);
    return Variant::ByRef(paramNotFound);
}

QString OleErrorMessage(HRESULT code)
{
    const QString text = TrimMessage(SysErrorMessage(code));
    if (!text.isEmpty())
        return text;
    // A code with no text is printed as eight upper-case hex digits, e.g. 0x1234 gives "OLE error
    // 00001234".
    return QStringLiteral("OLE error %1")
        .arg(QString::number(quint32(code), 16).toUpper().rightJustified(8, QLatin1Char('0')));
}

QString TrimMessage(QString text)
{
    // Strips only from the end, stopping at the first other character: "Unknown name." becomes
    // "Unknown name", and text of only dots and spaces becomes empty.
    qsizetype n = text.size();
    while (n > 0) {
        const QChar c = text.at(n - 1);
        if (c != QLatin1Char(' ') && c != QLatin1Char('\r') && c != QLatin1Char('\n')
            && c != QLatin1Char('.'))
            break;
        --n;
    }
    text.truncate(n);
    return text;
}

}  // namespace automation
