#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// How a piece of work run in a throw-away child process ended.
enum class ChildOutcome {
    Completed,   // the work returned and the child ended normally
    Died,        // the child ended through a signal, or a sanitizer's report of one
    Overran,     // the child ran past its time limit or handed back too much, and was ended
    NotStarted,  // no child could be started or waited for
};

struct ChildResult {
    ChildOutcome outcome = ChildOutcome::NotStarted;
    int error = 0;       // the system's reason, when NotStarted
    std::string output;  // what the work handed back, when Completed
};

// Runs work in a child process forked from this one, so that a fault of a
// library it drives (a signal) ends the child instead of this program; what
// work returns (at most maxOutput bytes) is handed back. The child ends with
// _exit once work returns or throws: no exit handlers, no leak check, no
// flush of this program's buffers. The program may have other threads, of
// which the child has none: work must only take locks they never hold
// (SQLite's, when only this thread uses SQLite) and must not enter Qt.
// Waits for the child to end, for at most limit; a child waited for no
// longer is killed. Never raises.
// The fuzz build (VORN_FUZZ) runs work in this very process instead, so
// that the fuzzer sees the coverage of what it runs and the sanitizers
// report its faults: a fault then ends the fuzzer, and the fuzzer's own
// timeout takes the place of limit.
ChildResult runInThrowawayChild(const std::function<std::string()>& work,
                                std::chrono::milliseconds limit, std::size_t maxOutput) noexcept;
