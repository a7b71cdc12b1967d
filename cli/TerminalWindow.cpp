/*
 * Gathers the run's label, bar values and tables in flight into one Progress and passes it to the
 * optional progress line. Setters only store; drawing happens from pump and showTablesInFlight.
 * Drawing and clearing take the terminal lock, which keeps them out while another thread holds it
 * for a prompt.
 */
#include "TerminalWindow.h"

#include "ExportInterrupted.h"
#include "FolderUpdate.h"
#include "InterruptSignals.h"

TerminalWindow::TerminalWindow(std::string destination, const InterruptSignals& interrupts,
                               bool progress)
    : destination_(std::move(destination)), interrupts_(interrupts) {
    if (progress) line_.emplace();
}

std::optional<std::string> TerminalWindow::chooseDestinationFolder(const std::string&) {
    return destination_;
}

void TerminalWindow::setTableLabel(const std::string& text) {
    progress_.table = text;
}

void TerminalWindow::setBarMaximum(ProgressBarId bar, int maximum) {
    (bar == ProgressBarId::Tables ? progress_.tables : progress_.linesTotal) = maximum;
}

void TerminalWindow::setBarPosition(ProgressBarId bar, int position) {
    positionOf(bar) = position;
}

void TerminalWindow::stepBar(ProgressBarId bar) {
    ++positionOf(bar);
}

void TerminalWindow::showTablesInFlight(const std::vector<TableInFlight>& tables) {
    progress_.inFlight = tables;
    redrawProgress();
}

void TerminalWindow::pump() {
    // Checked before drawing, so a stopped run does not draw the line again.
    if (const int signal = interrupts_.received()) throw ExportInterrupted(signal, progress_.table);
    redrawProgress();
}

void TerminalWindow::redrawProgress() {
    if (update_ != nullptr) progress_.skipped = update_->skipped();
    // Without a label or a table in flight there is nothing to name, so nothing is drawn.
    if (!line_ || (progress_.table.empty() && progress_.inFlight.empty())) return;
    const std::lock_guard lock(terminal_);
    line_->update(progress_);
}

void TerminalWindow::clearProgress() noexcept {
    // The lock is recursive, so a prompt whose thread already holds the terminal can clear the
    // line without deadlock.
    const std::lock_guard lock(terminal_);
    if (line_) line_->clear();
}

int& TerminalWindow::positionOf(ProgressBarId bar) noexcept {
    return bar == ProgressBarId::Tables ? progress_.tablesDone : progress_.lines;
}
