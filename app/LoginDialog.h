#pragma once

#include <QDialog>
#include <utility>

#include "Secret.h"

class QLineEdit;
class QPushButton;

// The login dialog for a database whose alias names a user: the database's
// name, the user name (filled in) and the password, each at most 31
// characters, the password masked.
class LoginDialog : public QDialog {
public:
    // A dialog naming databaseName with userName filled in and the password
    // empty, modal once shown; OK accepts it, Cancel rejects it.
    LoginDialog(const QString& databaseName, const QString& userName, QWidget* parent = nullptr);

    // The user name and the password (UTF-8) as they stood in their edits
    // when OK closed the dialog; empty before that. The password edit is
    // emptied and wiped whenever the dialog closes, so the password is only
    // to be had from here, once.
    QString userName() const { return userName_; }
    Secret takePassword() { return std::move(password_); }

    // Takes the names on acceptance, then empties the password edit.
    void done(int result) override;

private:
    QLineEdit* userNameEdit_;
    QLineEdit* passwordEdit_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QString userName_;
    Secret password_;
};
