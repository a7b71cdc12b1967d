/*
 * Composes the text of a progress line and draws it over the previous one on standard error. An
 * update that comes too soon after the last drawing is dropped; otherwise the text is fitted to
 * the terminal's current width and sent. The length of the last text is kept between drawings, so
 * that a plain terminal can have its leftovers blanked. Clearing is a drawing of empty text, which
 * brings that length back to zero.
 */
#include "ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "StandardError.h"
#include "TerminalText.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr int kBarWidth = 20;
constexpr int kFallbackWidth = 80;
// Back to the start of the line, and erase to its end.
constexpr const char* kReturnAndErase = "\r\x1b[K";

bool isPlainTerminal(const char* term) {
    return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

std::string bar(int done, int total) {
    // Multiplied as long long, since done times 20 could overflow an int. 7 of 9 gives 140 / 9 =
    // 15 marks and 5 dots.
    const int filled =
        total > 0 ? static_cast<int>(static_cast<long long>(done) * kBarWidth / total) : 0;
    // 12 of 10 would give 24 marks; unclamped, the dots' count of -4 would turn into a huge size.
    const int clamped = filled < 0 ? 0 : (filled > kBarWidth ? kBarWidth : filled);
    return "[" + std::string(static_cast<std::size_t>(clamped), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - clamped), '.') + "]";
}

int terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kFallbackWidth;
}

std::string linesOf(int lines, int linesTotal) {
    std::string text = std::to_string(lines);
    if (linesTotal > 0) text += "/" + std::to_string(linesTotal);
    return text;
}

std::string skippedOf(const Progress& progress) {
    return progress.skipped > 0 ? "(" + std::to_string(progress.skipped) + " unchanged) " : "";
}

// The table being written, its number of all, and its lines.
std::string oneTableText(const Progress& progress) {
    // The table in work is one past those done: 3 done of 10 shows 4/10. With all 10 done it stays
    // at 10/10.
    const int number =
        progress.tablesDone + 1 > progress.tables ? progress.tables : progress.tablesDone + 1;
    return "table " + std::to_string(number) + "/" + std::to_string(progress.tables) + " " +
           skippedOf(progress) + terminalText(progress.table) + " " +
           bar(progress.lines, progress.linesTotal) + " " +
           linesOf(progress.lines, progress.linesTotal) + " lines";
}

// Tables done of all, then each table in flight with its lines.
std::string inFlightText(const Progress& progress) {
    std::string line = "tables " + std::to_string(progress.tablesDone) + "/" +
                       std::to_string(progress.tables) + " " + skippedOf(progress);
    for (const TableInFlight& table : progress.inFlight) {
        if (&table != &progress.inFlight.front()) line += ", ";
        line += terminalText(table.table) + " " + linesOf(table.lines, table.linesTotal);
    }
    return line + " lines";
}

}  // namespace

std::string ProgressLine::text(const Progress& progress, int width) {
    std::string line = progress.inFlight.empty() ? oneTableText(progress) : inFlightText(progress);
    const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    if (line.size() > room) {
        // Continuation bytes are 10xxxxxx. With room 10 and a two-byte character at 9 and 10, cut
        // steps back to 9 and the whole character goes.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line;
}

ProgressLine::ProgressLine() : plain_(isPlainTerminal(std::getenv("TERM"))) {}

void ProgressLine::update(const Progress& progress) {
    const auto now = std::chrono::steady_clock::now();
    // drawn_ is false at first and after a clear, which lets the next text through without
    // waiting.
    if (drawn_ && now - lastDrawn_ < kRedrawInterval) return;
    drawn_ = true;
    lastDrawn_ = now;
    redraw(text(progress, terminalWidth()));
}

void ProgressLine::clear() {
    if (drawn_) redraw({});
    drawn_ = false;
}

void ProgressLine::redraw(const std::string& text) {
    if (plain_) {
        // Blanks over what the new text leaves of the old one; after a
        // clear the cursor goes back to the start of the line.
        buffer_ = "\r" + text;
        if (drawnLength_ > text.size()) buffer_.append(drawnLength_ - text.size(), ' ');
        if (text.empty()) buffer_ += '\r';
    } else {
        buffer_ = kReturnAndErase + text;
    }
    // The blanks are not counted, as they leave nothing to erase next time.
    drawnLength_ = text.size();
    writeToStandardError(buffer_);
}
