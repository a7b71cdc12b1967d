/*
 * Decides for each failure whether the run can go on, and prints those it can survive as they
 * happen. Each survivable failure is also stored with a one-line reason. The stored failures and
 * the counts of written and skipped tables then give the summary and the exit status, so both are
 * final only once the run is over.
 */
#include "KeepGoingReport.h"

#include <new>

#include "ErrorReport.h"
#include "ErrorText.h"
#include "ExportCommand.h"
#include "ExportInterrupted.h"
#include "FolderUpdate.h"
#include "StandardError.h"
#include "TerminalText.h"
#include "TerminalWindow.h"
#include "ground/EngineErrors.h"

namespace {

bool isTablesOwn(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExportInterrupted&) {
        // An ExportInterrupted is an Exception too: caught after the general handler, a signal
        // would pass for a table's failure.
        return false;
    } catch (const EDBEngineError& failed) {
        return failed.ErrorCode() != static_cast<int>(EngineErrorCode::ReaderNotStarted);
    } catch (const Exception&) {
        return true;
    } catch (...) {
        // What is no Exception, such as std::bad_alloc, ends the run.
        return false;
    }
}

std::string firstLine(const std::string& text) {
    // Without an LF, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

KeepGoingReport::KeepGoingReport(TerminalWindow& window, std::string configPath,
                                 const FolderUpdate* update)
    : window_(window), configPath_(std::move(configPath)), update_(update) {}

void KeepGoingReport::written(const std::string&, const std::string&) {
    ++written_;
}

void KeepGoingReport::skipped(const std::string&) {
    ++skipped_;
}

bool KeepGoingReport::failed(const std::string& tableName, const std::exception_ptr& error) {
    if (!isTablesOwn(error)) return false;
    // A job's password prompt may hold the terminal while tables are
    // written at once.
    const auto terminal = window_.holdTerminal();
    window_.clearProgress();
    writeToStandardError(errorReport(error, configPath_));
    std::string reason = firstLine(errorBoxText(errorMessage(error)));
    if (update_ != nullptr && update_->hasEarlierFile(tableName))
        reason += " (earlier file kept, stale)";
    failures_.push_back({tableName, std::move(reason)});
    return true;
}

std::string KeepGoingReport::summaryText() const {
    if (failures_.empty()) return {};
    std::string text = "vorn-export: " + plural(written_, "table", "tables") + " written, ";
    if (skipped_ > 0) text += std::to_string(skipped_) + " skipped as unchanged, ";
    text += std::to_string(failures_.size()) + " failed:\n";
    // Names and reasons are stored raw, so they are escaped here.
    for (const Failure& failure : failures_)
        text += "  " + terminalText(failure.tableName) + ": " + terminalText(failure.reason) + "\n";
    return text;
}

int KeepGoingReport::exitStatus() const noexcept {
    if (failures_.empty()) return kExitSuccess;
    // Skipped tables count as successes: 0 written, 2 skipped and 1 failed give 3, not 1.
    return written_ + skipped_ > 0 ? kExitSomeTablesFailed : kExitFailure;
}
