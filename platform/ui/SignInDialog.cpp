/*
 * Builds a modal sign-in form: a label with the server's reason and a prompt, a user field filled
 * from the request, a password field that shows dots, and accept and cancel buttons wired to
 * accept and reject. AskSignIn runs it and returns what was typed, or nothing when it is
 * cancelled.
 */
#include "SignInDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

SignInDialog::SignInDialog(const db::SignInRequest& request, const QString& caption, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("signInDialog"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    reasonLabel = new QLabel(request.reason + QStringLiteral("\n\nВведите имя пользователя и пароль для входа на сервер."),
                             this);
    reasonLabel->setWordWrap(true);
    reasonLabel->setObjectName(QStringLiteral("signInReason"));
    userEdit = new QLineEdit(request.user, this);
    userEdit->setObjectName(QStringLiteral("signInUser"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("signInPassword"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Пользователь:"), userEdit);
    fields->addRow(QStringLiteral("П&ароль:"), passwordEdit);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Войти"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("signInAccept"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("signInCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reasonLabel);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    (request.user.isEmpty() ? userEdit : passwordEdit)->setFocus();
    setMinimumWidth(420);
}

db::SignIn SignInDialog::Given() const
{
    // The user name is trimmed; the password is taken exactly as typed.
    return {userEdit->text().trimmed(), passwordEdit->text()};
}

std::optional<db::SignIn> AskSignIn(const db::SignInRequest& request, const QString& caption)
{
    // The parent is whatever window is active and may be null. The dialog lives on the stack, so
    // the typed password goes with it when this call returns.
    SignInDialog dialog(request, caption, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Given();
}

}  // namespace ui
