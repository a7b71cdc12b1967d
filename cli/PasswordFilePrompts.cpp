#include "PasswordFilePrompts.h"

#include <algorithm>
#include <string_view>

#include "datalayer/EngineSession.h"

bool PasswordFilePrompts::askLogin(const std::string& databaseName, std::string& /*userName*/,
                                   Secret& password) {
    if (passwords_.empty()) return false;
    // The engine checks one answer per login, so the password that opens it
    // is picked here; the engine checks it again.
    const auto opens = std::find_if(
        passwords_.begin(), passwords_.end(),
        [&](const Secret& candidate) { return session_.opensLogin(databaseName, candidate); });
    password.assign(opens != passwords_.end() ? *opens : passwords_.front());
    return true;
}

bool PasswordFilePrompts::askPassword(TSession& session) {
    bool added = false;
    for (const Secret& password : passwords_) {
        const std::vector<Secret>& held = session.Passwords();
        const bool known = std::any_of(held.begin(), held.end(), [&](const Secret& secret) {
            return std::string_view(secret) == std::string_view(password);
        });
        if (known) continue;
        session.AddPassword(password);
        added = true;
    }
    return added;
}
