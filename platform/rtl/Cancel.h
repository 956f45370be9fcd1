#pragma once

#include "Exception.h"

#include <atomic>
#include <memory>

namespace rtl {

// Work handed to another thread may be given up by the one waiting for it: a call that
// cannot be interrupted (an office that does not answer) then returns much later, and what
// the work would do next must not happen. The waiting side sets the worker thread's flag; the
// layers that make such calls check it before each one.
using CancelFlag = std::shared_ptr<const std::atomic_bool>;

// The flag of the work the current thread runs from now on; null for none.
void SetThreadCancelFlag(CancelFlag flag);
// Raises EAbort when the current thread's work was given up.
void CheckCancelled();

// A wait given up at its time limit; like the silent abort (the user's "Отмена") it means the
// work was left unfinished, and nothing that depends on it is to be kept.
RTL_DECLARE_EXCEPTION(ETimedOut, Exception);

}  // namespace rtl
