#include "InterruptSignals.h"

#include <atomic>

namespace {

// Looked at from every thread that writes a table, set in a handler: an
// atomic that needs no lock is safe in both places, where a volatile
// sig_atomic_t is safe in a handler of the same thread only.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void record(int signal) {
    int none = 0;
    receivedSignal.compare_exchange_strong(none, signal);
}

}  // namespace

InterruptSignals::InterruptSignals() {
    receivedSignal = 0;
    struct sigaction action {};
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    // A write to a slow device must not fail with EINTR: the flag is looked
    // at between two lines anyway.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    // A shell starts a background job with SIGINT ignored, so that Ctrl-C at
    // the terminal is not meant for it: it stays ignored.
    if (previousInt_.sa_handler == SIG_IGN) sigaction(SIGINT, &previousInt_, nullptr);
    if (previousTerm_.sa_handler == SIG_IGN) sigaction(SIGTERM, &previousTerm_, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe_);
    sigaction(SIGXFSZ, &ignore, &previousFileSize_);
}

InterruptSignals::~InterruptSignals() {
    sigaction(SIGXFSZ, &previousFileSize_, nullptr);
    sigaction(SIGPIPE, &previousPipe_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    sigaction(SIGINT, &previousInt_, nullptr);
}

int InterruptSignals::received() const noexcept {
    return receivedSignal;
}
