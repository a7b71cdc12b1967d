#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The login dialog for a database whose alias names a user: the database's
// name, the user name (filled in) and the password, each at most 31
// characters, the password masked.
class LoginDialog : public QDialog {
public:
    LoginDialog(const QString& databaseName, const QString& userName, QWidget* parent = nullptr);

    QString userName() const;
    QString password() const;

private:
    QLineEdit* userNameEdit_;
    QLineEdit* passwordEdit_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};
