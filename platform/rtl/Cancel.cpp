/*
 * Keeps one cancel flag per thread; CheckCancelled throws EAbort once the current thread's flag
 * reads true.
 */
#include "Cancel.h"

#include "Exception.h"

namespace rtl {

namespace {

thread_local CancelFlag threadFlag;

}  // namespace

void SetThreadCancelFlag(CancelFlag flag)
{
    threadFlag = std::move(flag);
}

void CheckCancelled()
{
    if (threadFlag && threadFlag->load())
        throw EAbort(QStringLiteral("Операция отменена"));
}

}  // namespace rtl
