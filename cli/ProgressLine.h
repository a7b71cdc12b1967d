#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ExportWindow.h"

// What the progress line shows: the table being written, tables done of all
// and of those the ones skipped as unchanged (--update), lines of the current
// table written of all (all is 0 when unknown). While tables are written at
// once, the tables in flight with their lines, in place of the one table.
struct Progress {
    std::string table;
    int tablesDone = 0;
    int tables = 0;
    int lines = 0;
    int linesTotal = 0;
    std::size_t skipped = 0;
    std::vector<TableInFlight> inFlight = {};
};

// One line on the terminal of standard error, redrawn in place at most five
// times a second. A terminal that TERM does not name, or names "dumb", gets
// the line redrawn with carriage returns and blanks only, no escape sequence.
class ProgressLine {
public:
    ProgressLine();

    // Draws progress when the last drawing is at least a fifth of a second
    // old (the first one at once); otherwise does nothing. A failing write
    // is ignored: progress is never worth ending a run. Raises nothing but
    // std::bad_alloc.
    void update(const Progress& progress);

    // Removes what was drawn; the next update draws at once.
    void clear();

    // The text drawn for progress, the table's name shown as terminalText
    // does, cut to width columns less one so that the terminal never wraps
    // it (a UTF-8 character is never split). Raises nothing but
    // std::bad_alloc.
    static std::string text(const Progress& progress, int width);

private:
    // Sends text after going back to the start of the line and erasing what
    // was drawn there.
    void redraw(const std::string& text);

    bool plain_;
    std::size_t drawnLength_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
    std::string buffer_;
};
