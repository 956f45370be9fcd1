#pragma once

#include "Dispatch.h"

#include <QUuid>

namespace automation {

using CLSID = QUuid;

// Makes an automation object on request; on failure it returns the status and may leave a
// description with SetErrorInfo.
using ClassFactory = std::function<HRESULT(DispatchPtr& object)>;

// The calling thread's use of automation; calls nest, each CoInitialize wanting its
// CoUninitialize. Objects can be created only between the two.
HRESULT CoInitialize();
void CoUninitialize();
// Whether the calling thread is between the two: work it hands to another thread readies
// that thread the same way.
bool CoInitialized();

// The registry of programmatic identifiers: RegisterProgID serves progId (ignoring case) by
// factory from then on, replacing an earlier registration of the same identifier.
CLSID RegisterProgID(const QString& progId, ClassFactory factory);
void UnregisterProgID(const QString& progId);

HRESULT CLSIDFromProgID(const QString& progId, CLSID* clsid);
HRESULT CoCreateInstance(const CLSID& clsid, DispatchPtr& object);

// The description of the last failure on this thread, left by the object that failed;
// GetErrorInfo hands it over once.
void SetErrorInfo(const QString& description);
QString GetErrorInfo();

// The system's text for a status code, empty when it has none.
QString SysErrorMessage(HRESULT code);

}  // namespace automation
