/*
 * Every message box goes through one function. A hook set by tests answers the request instead of
 * a user. Otherwise a QMessageBox gets one button for each flag set in the request, added in a
 * fixed order, and runs modally. The button that was clicked is mapped back to its flag, and a box
 * closed without a click falls back to EscapeAnswer.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {

MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

QMessageBox::Icon QtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The answer for a box closed without a click. Cancel is checked first, then No, then Ignore. For
// example, mbYes|mbNo|mbCancel gives mbCancel and mbYes|mbNo gives mbNo. With none of the three
// present, the answer is mbOK, even if the box had no OK button.
int EscapeAnswer(int buttons)
{
    if (buttons & mbCancel)
        return mbCancel;
    if (buttons & mbNo)
        return mbNo;
    if (buttons & mbIgnore)
        return mbIgnore;
    return mbOK;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

int MessageBox(const MessageBoxRequest& request)
{
    if (Hook())
        return Hook()(request);

    // A task-modal box gets no parent. Both kinds block the whole application, through the
    // modality set below.
    QWidget* owner = request.taskModal ? nullptr : QApplication::activeWindow();
    QMessageBox box(QtIcon(request.icon), request.caption, request.text, QMessageBox::NoButton, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // The button texts are the program's own, whatever translations Qt has: the confirmation
    // boxes keep "OK" and "Cancel", the questions the program asks are answered in Russian.
    const struct { int button; const char* text; QMessageBox::ButtonRole role; } kinds[] = {
        {mbOK, "OK", QMessageBox::AcceptRole},
        {mbYes, "Да", QMessageBox::YesRole},
        {mbNo, "Нет", QMessageBox::NoRole},
        {mbCancel, "Cancel", QMessageBox::RejectRole},
        {mbRetry, "Повторить", QMessageBox::AcceptRole},
        {mbIgnore, "Продолжить без данных", QMessageBox::RejectRole},
    };
    // Each created button is paired with its flag, so the default and the answer can be matched by
    // identity.
    QList<std::pair<QAbstractButton*, int>> made;
    for (const auto& k : kinds)
        if (request.buttons & k.button)
            made.append({box.addButton(QString::fromUtf8(k.text), k.role), k.button});
    // A defaultButton of 0, or one not among the offered buttons, matches nothing and leaves the
    // default to Qt.
    for (const auto& [button, id] : made)
        if (id == request.defaultButton)
            box.setDefaultButton(static_cast<QPushButton*>(button));
    box.exec();
    for (const auto& [button, id] : made)
        if (box.clickedButton() == button)
            return id;
    // Reached when clickedButton matches none of the created buttons, for example when the box was
    // closed with Escape or the window's close button.
    return EscapeAnswer(request.buttons);
}

}  // namespace ui
