/*
 * Switches the session on and off and keeps its password list free of duplicates.
 */
#include "TSession.h"

void TSession::SetActive(bool active) {
    if (active == active_) return;
    if (active) {
        start();
        active_ = true;
    } else {
        // The flag and the passwords go first, so both are gone even when stop() raises.
        active_ = false;
        passwords_.clear();
        stop();
    }
}

void TSession::AddPassword(std::string_view password) {
    for (const Secret& held : passwords_)
        if (std::string_view(held) == password) return;
    passwords_.emplace_back(password);
}

void TSession::RemovePassword(std::string_view password) {
    std::erase_if(passwords_,
                  [password](const Secret& held) { return std::string_view(held) == password; });
}
