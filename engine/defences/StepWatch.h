#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>

// Watches the statements of one connection while they run: each gives up,
// with SQLITE_INTERRUPT, when it runs past a budget of SQLite's
// instructions (or, while a schema loads, past a time limit), so that a
// b-tree that loops back on its pages does not hold a step for ever.
class StepWatch {
public:
    // Watches db's statements; the watch must outlive db.
    void watch(sqlite3* db) noexcept;

    // Lets the statements from now on run for about the instructions a scan
    // of every record a file of fileSize bytes can hold needs, reading
    // columns values of each, and no more.
    void allowScan(std::uint64_t fileSize, std::uint64_t columns) noexcept;

    // As allowScan over the schema's columns, and for no longer than a sound
    // schema could take to load: SQLite loads the schema at the first
    // statement, and meets a record as often as the schema's pages point at
    // it, so that a small schema made to fan in could load for minutes within
    // the budget of a large file. The next allowScan lifts the time limit.
    void allowSchemaLoad(std::uint64_t fileSize) noexcept;

private:
    static int look(void* watch) noexcept;

    std::uint64_t looksLeft_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};
