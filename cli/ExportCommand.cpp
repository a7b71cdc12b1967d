#include "ExportCommand.h"

#include <unistd.h>

#include <exception>
#include <optional>
#include <string>

#include "EngineConfig.h"
#include "EngineSession.h"
#include "ErrorReport.h"
#include "ExportInterrupted.h"
#include "ExportRun.h"
#include "InterruptSignals.h"
#include "PasswordFile.h"
#include "PasswordFilePrompts.h"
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
    TerminalPrompts terminalPrompts(window, interrupts);
    std::optional<PasswordFilePrompts> filePrompts;
    const std::string configPath = line.configPath.value_or(EngineConfig::defaultPath());
    EngineSession session(configPath);
    try {
        if (line.passwordFile) {
            filePrompts.emplace(readPasswordFile(*line.passwordFile), configPath);
            session.SetPrompts(&*filePrompts);
        } else {
            session.SetPrompts(&terminalPrompts);
        }
        runExport(window, session, line.iso ? isoFormatSettings() : settings, line.options);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        window.clearProgress();
        writeToStandardError(errorReport(error, configPath));
        return statusOf(error);
    }
    window.clearProgress();
    return kExitSuccess;
}
