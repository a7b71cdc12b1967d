#include "EchoOff.h"

#include <unistd.h>

#include <csignal>
#include <vector>

namespace {

// Shared with the signal handler, which may run at any moment while the
// echo is off; written only while no handler is installed.
termios savedTerminal{};
struct sigaction previousActions[_NSIG];
bool restoring[_NSIG];

std::vector<int> terminatingSignals() {
    std::vector<int> signals{SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

// Puts the terminal back, then lets the signal do what it did before: raised
// again, it is delivered under the former handling once this returns (and
// a fault raises itself again when the faulting instruction runs anew).
void restoreThenResignal(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    ::sigaction(signal, &previousActions[signal], nullptr);
    ::raise(signal);
}

void installRestoring() {
    struct sigaction action {};
    action.sa_handler = restoreThenResignal;
    // No second signal may run its handler while the first restores.
    sigfillset(&action.sa_mask);
    for (const int signal : terminatingSignals()) {
        struct sigaction found {};
        if (::sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) continue;
        previousActions[signal] = found;
        restoring[signal] = ::sigaction(signal, &action, nullptr) == 0;
    }
}

void removeRestoring() {
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (!restoring[signal]) continue;
        ::sigaction(signal, &previousActions[signal], nullptr);
        restoring[signal] = false;
    }
}

}  // namespace

EchoOff::EchoOff(bool wanted) {
    if (!wanted || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    installRestoring();
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    if (!active_) removeRestoring();
}

EchoOff::~EchoOff() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    removeRestoring();
}
