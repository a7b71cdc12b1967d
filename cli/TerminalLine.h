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

    // Shows prompt on standard error, then reads up to the next newline from
    // standard input (a terminal). With echo false the echo is off before the
    // prompt shows, and a newline follows the answer; it is restored before
    // returning on every path. Bytes beyond the buffer are read and dropped. Gives
    // Interrupted as soon as interrupts has received SIGINT or SIGTERM, also
    // while waiting for input. Raises nothing.
    Outcome read(const InterruptSignals& interrupts, std::string_view prompt, bool echo);

    // The line read, without its newline.
    std::string_view text() const noexcept { return {buffer_.data(), size_}; }

private:
    Outcome readLine(const InterruptSignals& interrupts);

    std::array<char, 512> buffer_{};
    std::size_t size_ = 0;
};
