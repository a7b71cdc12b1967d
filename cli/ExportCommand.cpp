#include "ExportCommand.h"

#include <unistd.h>

#include <exception>
#include <string>

#include "EngineSession.h"
#include "ErrorText.h"
#include "ExportInterrupted.h"
#include "ExportRun.h"
#include "InterruptSignals.h"
#include "SignalInterruptHook.h"
#include "StandardError.h"
#include "TerminalPrompts.h"
#include "TerminalWindow.h"

namespace {

int statusOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExportInterrupted& interrupted) {
        return 128 + interrupted.Signal();
    } catch (...) {
        return kExitFailure;
    }
}

}  // namespace

int exportFromCommandLine(const CommandLine& line, const FormatSettings& settings) {
    const InterruptSignals interrupts;
    const bool showProgress = !line.quiet && ::isatty(STDERR_FILENO) != 0;
    TerminalWindow window(line.destination, interrupts, showProgress);
    TerminalPrompts prompts(window, interrupts);
    const SignalInterruptHook stopReads(interrupts, window);
    EngineSession session;
    session.SetPrompts(&prompts);
    session.SetInterruptHook(&stopReads);
    try {
        runExport(window, session, line.iso ? isoFormatSettings() : settings, line.options);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        window.clearProgress();
        writeToStandardError(errorBoxText(errorMessage(error)) + "\n");
        return statusOf(error);
    }
    window.clearProgress();
    return kExitSuccess;
}
