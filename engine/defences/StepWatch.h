#pragma once

#include <sqlite3.h>

#include <cstdint>

// Watches the statements of one connection while they run: each gives up,
// with SQLITE_INTERRUPT, when it runs past a budget of SQLite's
// instructions, so that a b-tree that loops back on its pages does not hold
// a step for ever.
class StepWatch {
public:
    // Watches db's statements; the watch must outlive db.
    void watch(sqlite3* db) noexcept;

    // Lets the statements from now on run for about the instructions a scan
    // of every record a file of fileSize bytes can hold needs, reading
    // columns values of each, and no more.
    void allowScan(std::uint64_t fileSize, std::uint64_t columns) noexcept;

private:
    static int look(void* watch) noexcept;

    std::uint64_t looksLeft_ = 0;
};
