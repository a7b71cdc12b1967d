/*
 * Turns each call an export makes on its window into a line of one shared log, so a test can check
 * the order of calls across all parts of the window. Only two members do more: the folder choice
 * returns a preset answer, and pump hands control to the test.
 */
#include "RecordingWindow.h"

namespace {

std::string barName(ProgressBarId bar) {
    // Any bar other than Tables is logged as "rows".
    return bar == ProgressBarId::Tables ? "tables" : "rows";
}

}  // namespace

std::optional<std::string> RecordingWindow::chooseDestinationFolder(const std::string& title) {
    log.push_back("choose " + title);
    return folder;
}

void RecordingWindow::setExportEnabled(bool enabled) {
    log.push_back(enabled ? "enable" : "disable");
}

void RecordingWindow::setBusyCursor(bool busy) {
    log.push_back(busy ? "busy cursor" : "default cursor");
}

void RecordingWindow::setTableLabel(const std::string& text) {
    log.push_back("label " + text);
}

void RecordingWindow::setBarMaximum(ProgressBarId bar, int maximum) {
    log.push_back("max " + barName(bar) + " " + std::to_string(maximum));
}

void RecordingWindow::setBarPosition(ProgressBarId bar, int position) {
    log.push_back("position " + barName(bar) + " " + std::to_string(position));
}

void RecordingWindow::stepBar(ProgressBarId bar) {
    log.push_back("step " + barName(bar));
}

void RecordingWindow::pump() {
    log.push_back("pump");
    if (onPump) onPump(log);
}
