#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ui {

// A wait for another program, as the user sees it.
struct WaitRequest {
    // What is waited for, shown in the wait window: "LibreOffice заполняет протокол".
    QString what;
    // The wait ends with `limitMessage` as error after this long.
    int limitMs = 60000;
    QString limitMessage;
    // How long the wait goes unnoticed: no window and no busy cursor for a quick answer.
    int quietMs = 1000;
};

// Runs `work` on a worker thread, one such work after another, while this thread goes on
// handling events: windows repaint and timers tick, but clicks, keys and close requests
// given meanwhile go nowhere, so none of them acts on the records later. Once the quiet time
// has passed the busy cursor shows with a small window saying what is waited for, and its
// "Отмена" button. The work's own error passes on. "Отмена" ends the wait with the silent
// abort (rtl::EAbort), the limit with rtl::ETimedOut saying `limitMessage`; the work given up stops at its next
// check (rtl/Cancel.h) and `abandoned` then runs on the worker thread, to undo what the work
// left behind. Both functions outlive a wait given up: they own what they use.
void WaitFor(const WaitRequest& request, std::function<void()> work, std::function<void()> abandoned = {});

// The wait window shown now; null while no wait shows one.
QWidget* CurrentWaitWindow();

}  // namespace ui
