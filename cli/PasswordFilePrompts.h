#pragma once

#include <string>
#include <vector>

#include "Secret.h"
#include "TSession.h"

class EngineSession;

// The session's prompts answered from a password file, for a run nobody
// watches: nothing is shown and nothing is read from the terminal.
class PasswordFilePrompts : public SessionPrompts {
public:
    // passwords: those of the file, in its order. session: the session whose
    // prompts these are, which knows the login's hash.
    PasswordFilePrompts(std::vector<Secret> passwords, EngineSession& session)
        : passwords_(std::move(passwords)), session_(session) {}

    // Keeps the alias's user name and gives the first password that opens
    // the login, or the first password when none does (the engine then
    // refuses the login). False when the file holds no password.
    bool askLogin(const std::string& databaseName, std::string& userName,
                  Secret& password) override;

    // Adds every password of the file to session's passwords. False when
    // session held them all already, as a prompt cancelled once nothing is
    // left to try.
    bool askPassword(TSession& session) override;

private:
    std::vector<Secret> passwords_;
    EngineSession& session_;
};
