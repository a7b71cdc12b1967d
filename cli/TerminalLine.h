#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class InterruptSignals;

// One line typed on the terminal of standard input, held in a fixed buffer
// that is wiped when the line goes, so a password leaves no copy behind.
class TerminalLine {
public:
    enum class Outcome { Line, EndOfInput, Interrupted };

    TerminalLine() = default;
    ~TerminalLine();
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;

    // Reads up to the next newline from standard input (a terminal), with
    // echo off unless echo is true; the echo is restored before returning on
    // every path. Bytes beyond the buffer are read and dropped. Gives
    // Interrupted as soon as signals has received SIGINT or SIGTERM, also
    // while waiting for input. Raises nothing.
    Outcome read(const InterruptSignals& signals, bool echo);

    // The line read, without its newline.
    std::string_view text() const noexcept { return {buffer_.data(), size_}; }

private:
    std::array<char, 512> buffer_{};
    std::size_t size_ = 0;
};
