#pragma once

// Lets a program stop a read while SQLite is inside one long step: while the
// engine waits for its table reader it asks stopRequested() at least every
// 100 ms and, once it is true, ends the reader and calls raiseStop().
class InterruptHook {
public:
    virtual ~InterruptHook() = default;

    // Whether the program has been asked to stop. Called often: it must be
    // quick and never raise.
    virtual bool stopRequested() const noexcept = 0;

    // Raises the program's own error for the stop. Called only after
    // stopRequested() gave true, once SQLite has left the statement.
    [[noreturn]] virtual void raiseStop() const = 0;
};
