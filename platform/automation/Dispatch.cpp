/*
 * Implements the table-driven automation object. GetIDsOfNames gives each member its one-based
 * table position and each named argument its zero-based parameter index. Invoke maps a member id
 * back to the table, lets Dispatch route the call by its flags, and turns any exception a member
 * throws into DISP_E_EXCEPTION with exception info. Members are only ever appended, so ids already
 * handed out stay valid.
 */
#include "Dispatch.h"

#include <algorithm>

namespace automation {

HRESULT DispatchObject::GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids)
{
    // Every slot starts as DISPID_UNKNOWN, so names that match nothing stay marked even when the
    // call fails.
    ids.assign(size_t(names.size()), DISPID_UNKNOWN);
    if (names.isEmpty())
        return DISP_E_UNKNOWNNAME;
    const Member* found = nullptr;
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].name.compare(names[0], Qt::CaseInsensitive) == 0) {
            found = &members_[i];
            // Ids are one-based (the first member is 1), leaving 0 unused; Invoke subtracts one to
            // reach the table.
            ids[0] = DISPID(i + 1);
            break;
        }
    }
    if (!found)
        return DISP_E_UNKNOWNNAME;
    // An unknown argument name does not stop the loop: the remaining names are still resolved and
    // only the status records the miss. Parameter ids are zero-based, e.g. "replace" in {"find",
    // "replace"} gets 1.
    HRESULT status = S_OK;
    for (qsizetype n = 1; n < names.size(); ++n) {
        const auto p = std::find_if(found->parameters.begin(), found->parameters.end(),
                                    [&](const QString& parameter) {
                                        return parameter.compare(names[n], Qt::CaseInsensitive) == 0;
                                    });
        if (p == found->parameters.end())
            status = DISP_E_UNKNOWNNAME;
        else
            ids[size_t(n)] = DISPID(p - found->parameters.begin());
    }
    return status;
}

HRESULT DispatchObject::Invoke(DISPID member, quint16 flags, const DispParams& params,
                               Variant* result, ExcepInfo* excepInfo)
{
    if (member < 1 || size_t(member) > members_.size())
        return DISP_E_MEMBERNOTFOUND;
    QString description;
    HRESULT scode = E_FAIL;
    try {
        return Dispatch(members_[size_t(member - 1)], flags, params, result);
    } catch (const DispatchError& error) {
        description = error.Description();
        scode = error.Code();
    } catch (const std::exception& error) {
        description = QString::fromUtf8(error.what());
    }
    if (excepInfo) {
        excepInfo->source = SourceName();
        excepInfo->description = description;
        excepInfo->scode = scode;
    }
    return DISP_E_EXCEPTION;
}

HRESULT DispatchObject::Dispatch(const Member& m, quint16 flags, const DispParams& params,
                                 Variant* result)
{
    // A put is checked first and needs exactly one named value tagged DISPID_PROPERTYPUT, which is
    // the shape OleAuto's Put sends; any reference in it is resolved before the setter sees it.
    if (flags & DISPATCH_PROPERTYPUT) {
        if (!m.set)
            return DISP_E_MEMBERNOTFOUND;
        if (params.args.size() != 0 || params.named.size() != 1
            || params.named[0].first != DISPID_PROPERTYPUT)
            return DISP_E_BADPARAMCOUNT;
        m.set(params.named[0].second.Resolved());
        return S_OK;
    }
    // A method also answers a property get, so Get, which sends both flags, can call a method
    // without arguments.
    if (m.method && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
        const size_t count = size_t(m.parameters.size());
        if (params.args.size() > count)
            return DISP_E_BADPARAMCOUNT;
        // Unfilled slots read as omitted. Positional arguments fill from the front, then named
        // ones overwrite by index: with parameters {a,b,c}, args {x} and named {(2,y)}, the method
        // sees {x, omitted, y}.
        std::vector<Variant> values(count, Variant::Error(DISP_E_PARAMNOTFOUND));
        std::copy(params.args.begin(), params.args.end(), values.begin());
        for (const auto& [id, value] : params.named) {
            if (id < 0 || size_t(id) >= count)
                return DISP_E_PARAMNOTFOUND;
            values[size_t(id)] = value;
        }
        const Variant value = m.method(Arguments(std::move(values)));
        if (result)
            *result = value;
        return S_OK;
    }
    if (m.get && (flags & DISPATCH_PROPERTYGET)) {
        if (!params.args.empty() || !params.named.empty())
            return DISP_E_BADPARAMCOUNT;
        const Variant value = m.get();
        if (result)
            *result = value;
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

void DispatchObject::AddProperty(const QString& name, Getter get, Setter set)
{
    members_.push_back({name, {}, std::move(get), std::move(set), {}});
}

void DispatchObject::AddMethod(const QString& name, const QStringList& parameters, Method method)
{
    members_.push_back({name, parameters, {}, {}, std::move(method)});
}

}  // namespace automation
