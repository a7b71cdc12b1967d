/*
 * Reports a received signal as a stop request and raises it together with the window's table
 * label.
 */
#include "SignalInterruptHook.h"

#include "ExportInterrupted.h"
#include "InterruptSignals.h"
#include "TerminalWindow.h"

bool SignalInterruptHook::stopRequested() const noexcept {
    return interrupts_.received() != 0;
}

void SignalInterruptHook::raiseStop() const {
    throw ExportInterrupted(interrupts_.received(), window_.tableLabel());
}
