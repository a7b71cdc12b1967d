#pragma once

#include "TSession.h"

class QLabel;
class QWidget;

// The session's prompts answered by the program's login dialog and password
// prompt, shown modally over the program's windows.
class SessionDialogs : public SessionPrompts {
public:
    // parent: the window the dialogs are centred on; tableLabel: the label
    // naming the table being written, which the password prompt repeats.
    // Either may be null.
    explicit SessionDialogs(QWidget* parent = nullptr, const QLabel* tableLabel = nullptr)
        : parent_(parent), tableLabel_(tableLabel) {}
    void setParent(QWidget* parent) noexcept { parent_ = parent; }

    // Shows the login dialog for databaseName with userName filled in. On OK
    // gives the names typed (UTF-8) and true; on Cancel false, with both
    // arguments unchanged.
    bool askLogin(const std::string& databaseName, std::string& userName,
                  Secret& password) override;

    // Shows the password prompt naming the table of the label given at
    // construction, which changes session's passwords. True on
    // OK, false on Cancel.
    bool askPassword(TSession& session) override;

private:
    QWidget* parent_;
    const QLabel* tableLabel_;
};
