#include "TSession.h"

#include <algorithm>

void TSession::SetActive(bool active) {
    if (active == active_) return;
    if (active) {
        start();
        active_ = true;
    } else {
        active_ = false;
        passwords_.clear();
        stop();
    }
}

void TSession::AddPassword(const std::string& password) {
    if (std::find(passwords_.begin(), passwords_.end(), password) == passwords_.end())
        passwords_.push_back(password);
}

void TSession::RemovePassword(const std::string& password) {
    passwords_.erase(std::remove(passwords_.begin(), passwords_.end(), password), passwords_.end());
}
