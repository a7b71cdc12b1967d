/*
 * Builds the input for a timed export and locates the executable to run. Rows are computed from
 * their index alone, so equal counts give equal contents and runs stay comparable. A failed open,
 * statement or insert goes through check, which prints SQLite's message and ends the process.
 */
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The large table the benchmarks that time whole programs export, and the
// program they time.
namespace benchmark_table {

inline void check(int result, sqlite3* db, const char* what) {
    // Stepping an INSERT yields SQLITE_DONE rather than SQLITE_OK, so both count as success.
    if (result != SQLITE_OK && result != SQLITE_DONE) {
        std::fprintf(stderr, "benchmark: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A table named name of records rows in eight columns, one of each kind of
// value text the export writes, in file.
inline void makeTable(const std::filesystem::path& file, const std::string& name, long records) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    // BEGIN leaves a transaction open for the whole loop, sparing a commit per row; the COMMIT
    // below ends it.
    const std::string create = "CREATE TABLE " + name +
                               " (Id INTEGER, Name VARCHAR(40), Amount DECIMAL(10,2),"
                               " Price FLOAT, Placed DATETIME, Due DATE, Active BOOLEAN,"
                               " Notes MEMO); BEGIN;";
    check(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt* insert = nullptr;
    const std::string sql = "INSERT INTO " + name + " VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), db, "prepare");
    for (long i = 0; i < records; ++i) {
        const std::string customer = "Customer number " + std::to_string(i);
        const std::string amount = std::to_string(i % 100000) + "." + std::to_string(i % 100);
        // The offsets keep month at 10 to 12 and day at 10 to 28, two digits and valid in each
        // month: i = 20 gives 2026-12-11.
        const std::string due =
            "2026-" + std::to_string(10 + i % 3) + "-" + std::to_string(10 + i % 19);
        sqlite3_bind_int64(insert, 1, i);
        // SQLITE_TRANSIENT makes SQLite copy the text, since these strings die with each pass; the
        // literals can be SQLITE_STATIC.
        sqlite3_bind_text(insert, 2, customer.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, amount.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, static_cast<double>(i) * 0.37);
        sqlite3_bind_text(insert, 5, "2026-05-04 09:30:15", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, due.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 7, static_cast<int>(i % 2));
        sqlite3_bind_text(insert, 8, "First line\nsecond\tline with \"quotes\"", -1, SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        // A stepped statement must be reset before it can be bound again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// The vorn-export built beside the running benchmark.
inline std::string programBeside() {
    // Two levels up: build/bench/x leads to build/vorn-export.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
            "vorn-export")
        .string();
}

}  // namespace benchmark_table
