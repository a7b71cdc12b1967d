#pragma once

#include <string>
#include <vector>

#include "Secret.h"
#include "TSession.h"

// The session's prompts answered from a password file, for a run nobody
// watches: nothing is shown and nothing is read from the terminal.
class PasswordFilePrompts : public SessionPrompts {
public:
    // passwords: those of the file, in its order. configPath: the engine's
    // configuration the session reads, where the login's hash is found.
    PasswordFilePrompts(std::vector<Secret> passwords, std::string configPath)
        : passwords_(std::move(passwords)), configPath_(std::move(configPath)) {}

    // Keeps the alias's user name and gives the first password that matches
    // the alias's hash, or the first password when none does (the engine
    // then refuses the login). False when the file holds no password. Raises
    // EDBEngineError when the configuration cannot be read.
    bool askLogin(const std::string& databaseName, std::string& userName,
                  Secret& password) override;

    // Adds every password of the file to session's passwords. False when
    // session held them all already, as a prompt cancelled once nothing is
    // left to try.
    bool askPassword(TSession& session) override;

private:
    std::vector<Secret> passwords_;
    std::string configPath_;
};
