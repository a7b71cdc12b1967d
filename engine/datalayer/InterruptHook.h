#pragma once

// Lets a program stop a read while SQLite is inside one long step: the engine
// asks stopRequested() every few thousand of SQLite's instructions and, once
// it is true, abandons the statement and calls raiseStop().
class InterruptHook {
public:
    virtual ~InterruptHook() = default;

    // Whether the program has been asked to stop. Called from inside SQLite,
    // often: it must be quick and never raise.
    virtual bool stopRequested() const noexcept = 0;

    // Raises the program's own error for the stop. Called only after
    // stopRequested() gave true, once SQLite has left the statement.
    [[noreturn]] virtual void raiseStop() const = 0;
};
