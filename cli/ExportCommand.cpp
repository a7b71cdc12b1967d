#include "ExportCommand.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

#include "EngineSession.h"
#include "ErrorText.h"
#include "ExportInterrupted.h"
#include "ExportRun.h"
#include "InterruptSignals.h"
#include "TerminalPrompts.h"
#include "TerminalWindow.h"

namespace {

void writeToStandardError(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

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
    const InterruptSignals signals;
    const bool showProgress = !line.quiet && ::isatty(STDERR_FILENO) != 0;
    TerminalWindow window(line.destination, signals, showProgress ? STDERR_FILENO : -1);
    TerminalPrompts prompts(window, signals);
    EngineSession session;
    session.SetPrompts(&prompts);
    try {
        runExport(window, session, settings, line.alias);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        window.clearProgress();
        writeToStandardError(errorBoxText(errorMessage(error)) + "\n");
        return statusOf(error);
    }
    window.clearProgress();
    return kExitSuccess;
}
