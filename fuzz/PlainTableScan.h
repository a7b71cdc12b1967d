#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "defences/StepWatch.h"
#include "sqlite/SqliteHandles.h"

// A table file read by SQLite alone, without the engine: opened read-only
// through SQLite's own file layer (a journal or log beside it read as SQLite
// reads them), and bounded as the engine bounds its own reads (values no
// longer than the file could hold, cells checked, every statement stopped
// once it runs longer than a scan of every record the file could hold), so
// that a hostile file can neither fault nor hold up the comparison.
// The table read is the one the engine reads of a file named baseName: the
// table of that name (ASCII letter case ignored), else the file's only one,
// among the tables SQLite built as it loaded the file's schema.
class PlainTableScan {
public:
    // Opens the file at path (of at most size bytes, with what lies beside
    // it) and finds the table and its declared columns. Never raises.
    PlainTableScan(const std::string& path, const std::string& baseName,
                   std::uint64_t size) noexcept;
    // The watch is handed to SQLite: the object stays where it is.
    PlainTableScan(const PlainTableScan&) = delete;
    PlainTableScan& operator=(const PlainTableScan&) = delete;

    // False when SQLite could not open the file or read its schema, or the
    // schema does not tell which table the engine read: then there is
    // nothing to compare with.
    bool found() const noexcept { return found_; }
    // True when SQLite built several tables and none is named after the
    // file: then the engine can have read none of them.
    bool ambiguous() const noexcept { return ambiguous_; }

    // The table's declared column types in stored order, as SQLite lists
    // them (empty when the schema names a table SQLite does not hold).
    const std::vector<std::string>& declaredTypes() const noexcept { return declaredTypes_; }

    enum class Step { Record, Done, Failed };
    // Moves to the table's next record in a plain SELECT * over it, which
    // record() then stands on; Failed when SQLite fails the scan.
    Step next() noexcept;
    sqlite3_stmt* record() const noexcept { return scan_.get(); }

private:
    bool findTable(const std::string& baseName) noexcept;
    // Adds to names each name the statement sql gives in its first columns
    // that is not there yet (ASCII letter case ignored); false when SQLite
    // fails the statement.
    bool addNamesIn(const std::string& sql, int columns, std::vector<std::string>& names) noexcept;
    bool readDeclaredTypes() noexcept;
    SqliteStmt prepare(const std::string& sql, std::uint64_t columns) noexcept;

    std::uint64_t size_;
    StepWatch watch_;
    SqliteDb db_;
    std::string table_;
    std::vector<std::string> declaredTypes_;
    SqliteStmt scan_;
    bool found_ = false;
    bool ambiguous_ = false;
};
