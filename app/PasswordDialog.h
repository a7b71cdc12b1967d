#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TSession;

// The password prompt for a protected table. Add, Remove and Remove all
// change the session's passwords at once; OK adds the typed password too.
class PasswordDialog : public QDialog {
public:
    // A prompt working on session's passwords, which must outlive it. OK is
    // enabled once a password is typed or added; Cancel undoes nothing that
    // Add, Remove or Remove all did. table: the table the password is asked
    // for, named in the prompt, since the prompt covers the window's label.
    PasswordDialog(TSession& session, const QString& table, QWidget* parent = nullptr);

    // Adds the typed password on acceptance, then empties and wipes the edit
    // however the prompt closes.
    void done(int result) override;

private:
    void addTyped();
    void updateButtons();

    TSession& session_;
    QLineEdit* passwordEdit_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    QPushButton* removeAllButton_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    bool added_ = false;
};
