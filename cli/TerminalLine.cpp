#include "TerminalLine.h"

#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "EchoOff.h"
#include "InterruptSignals.h"
#include "StandardError.h"

namespace {

// SIGINT and SIGTERM held back for the life of the object, so that a signal
// can arrive only inside ppoll, never between looking at the flag and
// starting to wait.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    const sigset_t& previous() const noexcept { return previous_; }

private:
    sigset_t previous_{};
};

}  // namespace

TerminalLine::~TerminalLine() {
    explicit_bzero(buffer_.data(), buffer_.size());
}

TerminalLine::Outcome TerminalLine::read(const InterruptSignals& interrupts,
                                         std::string_view prompt, bool echo) {
    explicit_bzero(buffer_.data(), buffer_.size());
    size_ = 0;
    const EchoOff echoOff(!echo);
    writeToStandardError(prompt);
    const Outcome outcome = readLine(interrupts);
    // The Enter that ended the answer was not echoed either.
    if (!echo) writeToStandardError("\n");
    return outcome;
}

TerminalLine::Outcome TerminalLine::readLine(const InterruptSignals& interrupts) {
    const SignalsHeld held;
    for (;;) {
        if (interrupts.received() != 0) return Outcome::Interrupted;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::ppoll(&input, 1, nullptr, &held.previous()) < 0) {
            if (errno == EINTR) continue;
            return Outcome::EndOfInput;
        }
        char byte = 0;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return Outcome::EndOfInput;
        if (byte == '\n') return Outcome::Line;
        if (size_ < buffer_.size()) buffer_[size_++] = byte;
        byte = 0;
    }
}
