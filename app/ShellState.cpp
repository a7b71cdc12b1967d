/*
 * Queues caught errors and hands them out oldest first.
 */
#include "ShellState.h"

#include <utility>

void ShellState::errorCaught(std::exception_ptr error) {
    errors_.push_back(std::move(error));
}

std::exception_ptr ShellState::boxOpens() noexcept {
    // Needs a waiting error, which next() confirms by giving ShowError.
    std::exception_ptr error = std::move(errors_.front());
    errors_.pop_front();
    boxOpen_ = true;
    return error;
}
