/*
 * Turns each session prompt into a dialog on the stack, run to its end, with acceptance as the
 * result.
 */
#include "SessionDialogs.h"

#include <QLabel>

#include "LoginDialog.h"
#include "PasswordDialog.h"

bool SessionDialogs::askLogin(const std::string& databaseName, std::string& userName,
                              Secret& password) {
    LoginDialog dialog(QString::fromStdString(databaseName), QString::fromStdString(userName),
                       parent_);
    if (dialog.exec() != QDialog::Accepted) return false;
    userName = dialog.userName().toStdString();
    password = dialog.takePassword();
    return true;
}

bool SessionDialogs::askPassword(TSession& session) {
    // The label is read at each call, so the prompt names its current text; without a label the
    // name is empty.
    PasswordDialog dialog(session, tableLabel_ ? tableLabel_->text() : QString(), parent_);
    return dialog.exec() == QDialog::Accepted;
}
