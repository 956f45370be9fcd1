#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ui {

enum class MessageIcon { None, Error, Warning, Question, Information };

// The buttons a box offers, and the one the user chose.
enum MessageButton { mbOK = 0x1, mbCancel = 0x2, mbYes = 0x4, mbNo = 0x8, mbRetry = 0x10, mbIgnore = 0x20 };

struct MessageBoxRequest {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    int buttons = mbOK;
    // The button Enter presses; 0 leaves the choice to the box (its first affirmative button).
    int defaultButton = 0;
    // Task-modal boxes have no owner window; the others belong to the active window.
    bool taskModal = false;
};

// Every message box of the program goes through here. Returns the button chosen; closing the
// box counts as Cancel where there is one (No, Ignore, else OK).
int MessageBox(const MessageBoxRequest& request);

// Tests answer boxes instead of a user: the hook sees every request and returns the button.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace ui
