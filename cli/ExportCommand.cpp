#include "ExportCommand.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "Escaping.h"
#include "ExportInterrupted.h"
#include "ExportRun.h"
#include "FileErrors.h"
#include "FolderFiles.h"
#include "FolderUpdate.h"
#include "InterruptSignals.h"
#include "KeepGoingReport.h"
#include "ManifestFile.h"
#include "ManifestPlace.h"
#include "PasswordFile.h"
#include "PasswordFilePrompts.h"
#include "SignalInterruptHook.h"
#include "StandardError.h"
#include "StandardOutput.h"
#include "TableListing.h"
#include "TablePatterns.h"
#include "TerminalJobSessions.h"
#include "TerminalPrompts.h"
#include "TerminalText.h"
#include "TerminalWindow.h"
#include "datalayer/EngineConfig.h"
#include "datalayer/EngineSession.h"

namespace {

int statusOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExportInterrupted& interrupted) {
        return 128 + interrupted.Signal();
    } catch (const UnmatchedTablePattern&) {
        return kExitUsage;
    } catch (...) {
        return kExitFailure;
    }
}

// One line per table: its file's name and its output file's name, escaped
// as in the files, and what the terminal would obey escaped too.
std::string listingText(const std::vector<ListedTable>& tables) {
    std::string text;
    std::string escaped;
    for (const ListedTable& table : tables) {
        for (const std::string* name : {&table.tableName, &table.fileName}) {
            escaped.clear();
            appendEscaped(escaped, *name);
            text += terminalText(escaped);
            text += name == &table.tableName ? '\t' : '\n';
        }
    }
    return text;
}

// A folder per run: a nightly job names a new one each night. An existing
// one is left to the run's overwrite guard. One that cannot be made is
// reported as a missing folder always was, "Invalid filename", now with
// its path and the reason it could not be made. Gives whether it was made.
bool createMissingDestination(const std::string& destination) {
    if (::mkdir(destination.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    const int reason = errno;
    const EInOutError missing = inOutErrorFromErrno(ENOENT);
    throw EInOutError(missing.ErrorCode(), missing.Message(), reason, destination);
}

// What an --update did to the folder, on one line.
std::string updateSummary(const FolderUpdate& update) {
    std::string text = "vorn-export: " + std::to_string(update.written()) + " written, " +
                       std::to_string(update.skipped()) + " skipped as unchanged";
    if (update.stale() > 0) text += ", " + std::to_string(update.stale()) + " kept stale";
    if (update.removed() > 0) text += ", " + std::to_string(update.removed()) + " removed";
    return text + "\n";
}

// The processors this process may run on, for --jobs 0.
unsigned processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

// Gives the run's exit status: kExitSuccess, or what --keep-going makes of
// the tables that failed.
int exportTables(TerminalWindow& window, EngineSession& session, const CommandLine& line,
                 const FormatSettings& settings, const std::string& configPath,
                 JobSessions& jobSessions) {
    // An alias the configuration does not hold gives no folder; the run then
    // says so.
    if (line.options.manifestPath)
        refuseManifestInAliasFolder(*line.options.manifestPath,
                                    session.aliasFolder(line.options.databaseName));
    ExportOptions options = line.options;
    options.jobs = line.jobs == 0 ? processors() : line.jobs;
    options.jobSessions = &jobSessions;
    // Jobs beside the run read every table through readers of their own
    // (a database file's tables, read by the run alone, start its reader
    // when listed).
    session.setStartsReaderWhenListing(options.jobs == 1);
    const FormatSettings written = line.iso ? isoFormatSettings() : settings;
    // Made before the run, which makes the manifest's file first: the
    // manifest may go into the new folder. The alias, the configuration and
    // the login are settled only in the run, so a run that fails before it
    // writes a file takes the folder it made away again (rmdir leaves a
    // folder that holds anything).
    const bool made = createMissingDestination(line.destination);
    std::optional<FolderUpdate> update;
    if (line.update)
        options.update = &update.emplace(*line.options.manifestPath, line.destination,
                                         session.aliasFolder(line.options.databaseName), written,
                                         line.options.nullText, line.options.format,
                                         line.options.syncFiles);
    if (update) window.showSkipped(*update);
    std::optional<KeepGoingReport> report;
    if (line.keepGoing) options.keepGoing = &report.emplace(window, configPath, options.update);
    std::vector<ManifestEntry> manifest;
    try {
        manifest = runExport(window, session, written, options);
    } catch (...) {
        if (made) ::rmdir(line.destination.c_str());
        throw;
    }
    // The files are synced; the name of the folder made for them must be too.
    if (made && line.options.syncFiles) syncParentOf(line.destination);
    window.clearProgress();
    if (line.manifestToStandardOutput) writeToStandardOutput(manifestText(manifest));
    // A summary of the tables that failed says what the update's would.
    const std::string failed = report ? report->summaryText() : std::string();
    writeToStandardError(failed.empty() && update ? updateSummary(*update) : failed);
    return report ? report->exitStatus() : kExitSuccess;
}

}  // namespace

int exportFromCommandLine(const CommandLine& line, const FormatSettings& settings) {
    const InterruptSignals interrupts;
    const bool showProgress = !line.quiet && ::isatty(STDERR_FILENO) != 0;
    TerminalWindow window(line.destination, interrupts, showProgress);
    TerminalPrompts terminalPrompts(window, interrupts);
    std::optional<PasswordFilePrompts> filePrompts;
    const std::string configPath = line.configPath.value_or(EngineConfig::defaultPath());
    const SignalInterruptHook stopReads(interrupts, window);
    EngineSession session(configPath);
    session.SetInterruptHook(&stopReads);
    TerminalJobSessions jobSessions(
        session, interrupts, window, [&](TSession& jobSession, const std::string& table) {
            return filePrompts ? filePrompts->askPassword(jobSession)
                               : terminalPrompts.askPasswordFor(jobSession, table);
        });
    int status = kExitSuccess;
    try {
        if (line.passwordFile) {
            filePrompts.emplace(readPasswordFile(*line.passwordFile), session);
            session.SetPrompts(&*filePrompts);
        } else {
            session.SetPrompts(&terminalPrompts);
        }
        if (line.action == CommandLine::Action::List)
            writeToStandardOutput(listingText(listExportedTables(session, line.options)));
        else
            status = exportTables(window, session, line, settings, configPath, jobSessions);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        window.clearProgress();
        const int failure = statusOf(error);
        writeToStandardError(errorReport(error, configPath) +
                             (failure == kExitUsage ? usageText() : std::string()));
        return failure;
    }
    window.clearProgress();
    return status;
}
