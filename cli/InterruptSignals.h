#pragma once

#include <csignal>

// SIGINT and SIGTERM recorded instead of ending the program, so a run can end
// between two lines and close its files; SIGPIPE ignored, so a closed
// standard error never kills a run; SIGXFSZ ignored, so a file-size limit
// fails a write ("File too large") instead of killing the run in the middle
// of a line. One instance at a time.
class InterruptSignals {
public:
    // Installs the handlers (system calls restart after them; a prompt waits
    // with ppoll, which a signal always interrupts) and forgets any signal
    // recorded before. A signal found ignored stays ignored.
    InterruptSignals();
    // Puts back the dispositions found at construction.
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // The first of SIGINT and SIGTERM received since construction, or 0.
    int received() const noexcept;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    struct sigaction previousPipe_ {};
    struct sigaction previousFileSize_ {};
};
