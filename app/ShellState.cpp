#include "ShellState.h"

#include <utility>

void ShellState::errorCaught(std::exception_ptr error) {
    errors_.push_back(std::move(error));
}

ShellState::Step ShellState::next() const noexcept {
    if (boxOpen_) return Step::Wait;
    if (!errors_.empty()) return Step::ShowError;
    if (quitRequested_ && handlerDepth_ == 0) return Step::Quit;
    return Step::Wait;
}

std::exception_ptr ShellState::boxOpens() noexcept {
    std::exception_ptr error = std::move(errors_.front());
    errors_.pop_front();
    boxOpen_ = true;
    return error;
}
