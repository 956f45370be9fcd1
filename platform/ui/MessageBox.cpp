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

int EscapeAnswer(int buttons)
{
    if (buttons & mbCancel)
        return mbCancel;
    if (buttons & mbNo)
        return mbNo;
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

    QWidget* owner = request.taskModal ? nullptr : QApplication::activeWindow();
    QMessageBox box(QtIcon(request.icon), request.caption, request.text, QMessageBox::NoButton, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // Standard buttons: their texts follow the user's language through Qt's translations.
    const struct { int button; QMessageBox::StandardButton standard; } kinds[] = {
        {mbOK, QMessageBox::Ok},
        {mbYes, QMessageBox::Yes},
        {mbNo, QMessageBox::No},
        {mbCancel, QMessageBox::Cancel},
    };
    QList<std::pair<QAbstractButton*, int>> made;
    for (const auto& k : kinds) {
        if (!(request.buttons & k.button))
            continue;
        QPushButton* button = box.addButton(k.standard);
        made.append({button, k.button});
        if (request.defaultButton == k.button)
            box.setDefaultButton(button);
    }
    box.exec();
    for (const auto& [button, id] : made)
        if (box.clickedButton() == button)
            return id;
    return EscapeAnswer(request.buttons);
}

}  // namespace ui
