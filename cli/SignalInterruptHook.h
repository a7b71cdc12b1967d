#pragma once

#include "ground/InterruptHook.h"

class InterruptSignals;
class TerminalWindow;

// Stops the engine's read of a table as soon as SIGINT or SIGTERM arrives,
// even inside one long step of SQLite, and ends the run as a signal between
// two lines does.
class SignalInterruptHook : public InterruptHook {
public:
    // Both must outlive the hook.
    SignalInterruptHook(const InterruptSignals& interrupts, const TerminalWindow& window)
        : interrupts_(interrupts), window_(window) {}

    bool stopRequested() const noexcept override;
    // Raises ExportInterrupted with the signal and the table being written.
    [[noreturn]] void raiseStop() const override;

private:
    const InterruptSignals& interrupts_;
    const TerminalWindow& window_;
};
