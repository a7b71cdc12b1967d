#pragma once

#include <sqlite3.h>

#include <cstdint>

class InterruptHook;

// Watches the statements of one connection while they run: each gives up,
// with SQLITE_INTERRUPT, when the program asks to stop or when it runs past
// a budget of SQLite's instructions, so that neither a stop nor a b-tree that
// loops back on its pages waits for a step that never ends.
class StepWatch {
public:
    // hook may be null: then only the budget stops a statement. hook must
    // outlive the watch.
    explicit StepWatch(const InterruptHook* hook) noexcept : hook_(hook) {}

    // Watches db's statements; the watch must outlive db.
    void watch(sqlite3* db) noexcept;

    // Lets the statements from now on run for about the instructions a scan
    // of every record a file of fileSize bytes can hold needs, reading
    // columns values of each, and no more.
    void allowScan(std::uint64_t fileSize, std::uint64_t columns) noexcept;

    // Raises the hook's error when rc is SQLITE_INTERRUPT and the hook asked
    // for the stop; returns otherwise.
    void raiseWhenStopped(int rc) const;

    const InterruptHook* hook() const noexcept { return hook_; }

private:
    static int look(void* watch) noexcept;

    const InterruptHook* hook_;
    std::uint64_t looksLeft_ = 0;
};
