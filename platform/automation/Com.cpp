/*
 * Keeps two kinds of state: per-thread automation state, and one process-wide table of class
 * factories keyed by identifiers derived from programmatic names. A caller resolves a name with
 * CLSIDFromProgID. CoCreateInstance then looks the factory up under the registry's mutex and runs
 * it, but only on a thread whose CoInitialize count is above zero. A failing factory may leave
 * text with SetErrorInfo, which GetErrorInfo hands over once. Both the count and that text are
 * thread_local, so threads never see each other's. SysErrorMessage supplies fixed texts for the
 * status codes this layer returns.
 */
#include "Com.h"

#include <QHash>
#include <QMutex>

namespace automation {

namespace {

// Nesting depth of CoInitialize on this thread; CoUninitialize never takes it below zero, so an
// unmatched extra call changes nothing.
thread_local int initCount = 0;
thread_local QString errorInfo;

// Identifiers are made from the name, so that the same name maps to the same class in every run.
const QUuid kProgIdNamespace(QStringLiteral("{6c1f4c52-2b1e-4d3e-9a55-0f2f6e5b8d11}"));

struct Registry {
    // One mutex guards both hashes, so a name and its factory are always added or removed
    // together.
    QMutex mutex;
    QHash<QString, CLSID> classes;  // by lower-case programmatic identifier
    QHash<CLSID, ClassFactory> factories;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

}  // namespace

HRESULT CoInitialize()
{
    ++initCount;
    return S_OK;
}

bool CoInitialized()
{
    return initCount > 0;
}

void CoUninitialize()
{
    if (initCount > 0)
        --initCount;
}

CLSID RegisterProgID(const QString& progId, ClassFactory factory)
{
    // Lower-casing before deriving the id makes "Word.Application" and "word.application"
    // register, find and replace the same entry.
    const QString key = progId.toLower();
    const CLSID clsid = QUuid::createUuidV5(kProgIdNamespace, key);
    Registry& r = TheRegistry();
    QMutexLocker lock(&r.mutex);
    r.classes.insert(key, clsid);
    r.factories.insert(clsid, std::move(factory));
    return clsid;
}

void UnregisterProgID(const QString& progId)
{
    Registry& r = TheRegistry();
    QMutexLocker lock(&r.mutex);
    const CLSID clsid = r.classes.take(progId.toLower());
    r.factories.remove(clsid);
}

HRESULT CLSIDFromProgID(const QString& progId, CLSID* clsid)
{
    Registry& r = TheRegistry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.classes.constFind(progId.toLower());
    if (it == r.classes.constEnd())
        return CO_E_CLASSSTRING;
    *clsid = *it;
    return S_OK;
}

HRESULT CoCreateInstance(const CLSID& clsid, DispatchPtr& object)
{
    object.reset();
    if (initCount == 0)
        return CO_E_NOTINITIALIZED;
    // The factory is copied out and the lock released before it runs, so a factory may itself
    // register classes or create objects without blocking on the mutex.
    ClassFactory factory;
    {
        Registry& r = TheRegistry();
        QMutexLocker lock(&r.mutex);
        factory = r.factories.value(clsid);
    }
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    // Cleared first so that any text GetErrorInfo returns after a failure came from this factory,
    // not from an earlier call on the thread.
    errorInfo.clear();
    const HRESULT status = factory(object);
    if (status != S_OK) {
        object.reset();
        return status;
    }
    // A factory that reports S_OK yet leaves no object still counts as a failure.
    return object ? S_OK : E_NOINTERFACE;
}

void SetErrorInfo(const QString& description)
{
    errorInfo = description;
}

QString GetErrorInfo()
{
    return std::exchange(errorInfo, QString());
}

QString SysErrorMessage(HRESULT code)
{
    // Compared as unsigned values; a code with no entry gives an empty string, which
    // OleErrorMessage replaces with its own text.
    switch (quint32(code)) {
    case quint32(E_NOINTERFACE): return QStringLiteral("No such interface supported");
    case quint32(E_FAIL): return QStringLiteral("Unspecified error");
    case quint32(E_OUTOFMEMORY): return QStringLiteral("Not enough memory resources are available to complete this operation.");
    case quint32(E_INVALIDARG): return QStringLiteral("The parameter is incorrect.");
    case quint32(DISP_E_MEMBERNOTFOUND): return QStringLiteral("Member not found.");
    case quint32(DISP_E_PARAMNOTFOUND): return QStringLiteral("Parameter not found.");
    case quint32(DISP_E_TYPEMISMATCH): return QStringLiteral("Type mismatch.");
    case quint32(DISP_E_UNKNOWNNAME): return QStringLiteral("Unknown name.");
    case quint32(DISP_E_NONAMEDARGS): return QStringLiteral("No named arguments.");
    case quint32(DISP_E_EXCEPTION): return QStringLiteral("Exception occurred.");
    case quint32(DISP_E_BADPARAMCOUNT): return QStringLiteral("Invalid number of parameters.");
    case quint32(CO_E_NOTINITIALIZED): return QStringLiteral("CoInitialize has not been called.");
    case quint32(CO_E_CLASSSTRING): return QStringLiteral("Invalid class string");
    case quint32(REGDB_E_CLASSNOTREG): return QStringLiteral("Class not registered");
    case quint32(CO_E_SERVER_EXEC_FAILURE): return QStringLiteral("Server execution failed");
    default: return QString();
    }
}

}  // namespace automation
