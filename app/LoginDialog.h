#pragma once

#include <QDialog>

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

    // The user name and the password as they stand in their edits.
    QString userName() const;
    QString password() const;

private:
    QLineEdit* userNameEdit_;
    QLineEdit* passwordEdit_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};
