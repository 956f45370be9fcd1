#pragma once

#include "db/Prompts.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;

namespace ui {

// "Вход на сервер": why the server wants a sign-in, the user name (filled in with the one
// tried) and the password, which shows as dots and is never kept by the dialog.
class SignInDialog : public QDialog {
public:
    SignInDialog(const db::SignInRequest& request, const QString& caption, QWidget* parent = nullptr);

    QLabel* reasonLabel;
    QLineEdit* userEdit;
    QLineEdit* passwordEdit;

    // What was typed, once accepted.
    db::SignIn Given() const;
};

// Shows the dialog, modal for the whole program; nullopt when cancelled.
std::optional<db::SignIn> AskSignIn(const db::SignInRequest& request, const QString& caption);

}  // namespace ui
