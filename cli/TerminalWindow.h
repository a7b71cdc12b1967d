#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ExportWindow.h"
#include "ProgressLine.h"

class FolderUpdate;
class InterruptSignals;

// vorn-export's side of the run: the destination comes from the command
// line, the label and bars feed an optional progress line on a terminal,
// and the pump ends the run once SIGINT or SIGTERM has been received.
class TerminalWindow : public ExportWindow {
public:
    // destination: the folder given on the command line. progress: whether
    // to draw the progress line on standard error. interrupts must outlive the
    // window.
    TerminalWindow(std::string destination, const InterruptSignals& interrupts, bool progress);

    // Gives the destination; the title is not shown.
    std::optional<std::string> chooseDestinationFolder(const std::string& title) override;
    void setExportEnabled(bool) override {}
    void setBusyCursor(bool) override {}
    void setTableLabel(const std::string& text) override;
    void setBarMaximum(ProgressBarId bar, int maximum) override;
    void setBarPosition(ProgressBarId bar, int position) override;
    void stepBar(ProgressBarId bar) override;
    // Only the progress line shows a count.
    bool showsRecordCount() const override { return line_.has_value(); }
    // Shows tables done of all and the lines of each table in flight in
    // place of the table being written. Raises nothing but std::bad_alloc.
    void showTablesInFlight(const std::vector<TableInFlight>& tables) override;
    // Raises ExportInterrupted, naming the table being written, once a
    // signal has been received; else redraws the progress line when due.
    void pump() override;

    // Shows on the progress line how many tables update skipped as
    // unchanged; update must outlive the window.
    void showSkipped(const FolderUpdate& update) noexcept { update_ = &update; }

    // The table being written, or empty outside a table.
    const std::string& tableLabel() const noexcept { return progress_.table; }
    // Removes the progress line, so that a prompt or a message starts on a
    // clean line. Raises nothing.
    void clearProgress() noexcept;
    // The terminal for this thread alone, until the lock goes: no progress
    // is drawn meanwhile. A prompt or a message holds it while tables are
    // written at once; the same thread may take it again.
    std::unique_lock<std::recursive_mutex> holdTerminal() { return std::unique_lock(terminal_); }

private:
    int& positionOf(ProgressBarId bar) noexcept;
    // Draws the progress line when due.
    void redrawProgress();

    std::string destination_;
    const InterruptSignals& interrupts_;
    std::optional<ProgressLine> line_;
    const FolderUpdate* update_ = nullptr;
    Progress progress_;
    std::recursive_mutex terminal_;
};
