#include "PlainTableScan.h"

#include <algorithm>
#include <string_view>

#include "TextCompare.h"
#include "defences/UntrustedConnection.h"
#include "sqlite/TableFile.h"

namespace {

// The columns of SQLite's schema table, and of a row of PRAGMA table_info.
constexpr std::uint64_t kSchemaColumns = 5;
constexpr std::uint64_t kTableInfoColumns = 6;

std::string textAt(sqlite3_stmt* stmt, int column) {
    // The text is asked for before its length, because sqlite3_column_text may convert the value
    // and sqlite3_column_bytes then gives the size of the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

bool isSchemaTable(std::string_view name) {
    return name.size() >= 7 && equalIgnoringAsciiCase(name.substr(0, 7), "sqlite_");
}

}  // namespace

PlainTableScan::PlainTableScan(const std::string& path, const std::string& baseName,
                               std::uint64_t size) noexcept
    : size_(size) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite can hand back a connection even when opening fails, so it is owned before rc is
    // checked and gets closed either way.
    db_.reset(raw);
    if (rc != SQLITE_OK) return;
    prepareUntrustedConnection(db_.get(), size_);
    // watch_ is declared before db_, so the connection is closed while the watch still exists.
    watch_.watch(db_.get());
    found_ = findTable(baseName) && readDeclaredTypes();
}

SqliteStmt PlainTableScan::prepare(const std::string& sql, std::uint64_t columns) noexcept {
    watch_.allowScan(size_, columns);
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    return SqliteStmt(raw);
}

bool PlainTableScan::addNamesIn(const std::string& sql, int columns,
                                std::vector<std::string>& names) noexcept {
    SqliteStmt stmt = prepare(sql, kSchemaColumns);
    if (!stmt) return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            std::string name = textAt(stmt.get(), column);
            // SQLite reads a name up to its first NUL.
            name.resize(std::min(name.size(), name.find('\0')));
            const bool known = std::any_of(
                names.begin(), names.end(),
                [&](const std::string& other) { return equalIgnoringAsciiCase(other, name); });
            if (!name.empty() && !known) names.push_back(std::move(name));
        }
    }
    return rc == SQLITE_DONE;
}

bool PlainTableScan::findTable(const std::string& baseName) noexcept {
    // The tables are chosen from what SQLite itself built, never from what
    // an entry's columns say it is: of every name an entry gives (its own,
    // its table's) and every table SQLite lists as loaded, those SQLite
    // holds as a table (not a view).
    std::vector<std::string> names;
    if (!addNamesIn("SELECT name, tbl_name FROM sqlite_master", 2, names)) return false;
    // Not every SQLite lists the tables it loaded (this list names a table
    // first in each row); the names the entries give are there all the same.
    addNamesIn("PRAGMA stats", 1, names);
    std::vector<std::string> tables;
    for (std::string& name : names) {
        if (!isSchemaTable(name) &&
            sqlite3_table_column_metadata(db_.get(), "main", name.c_str(), nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr) == SQLITE_OK)
            tables.push_back(std::move(name));
    }
    for (const std::string& name : tables) {
        if (equalIgnoringAsciiCase(name, baseName)) {
            table_ = name;
            return true;
        }
    }
    // Several tables, none named for the file, stay several for the engine:
    // of a virtual table and the tables it keeps its data in, which the
    // engine leaves out, the virtual table is left.
    ambiguous_ = tables.size() > 1;
    if (tables.size() != 1) return false;
    table_ = tables.front();
    return true;
}

bool PlainTableScan::readDeclaredTypes() noexcept {
    SqliteStmt stmt =
        prepare("PRAGMA table_info(" + TableFile::quoteIdentifier(table_) + ")", kTableInfoColumns);
    if (!stmt) return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        declaredTypes_.push_back(textAt(stmt.get(), 2));
    return rc == SQLITE_DONE;
}

PlainTableScan::Step PlainTableScan::next() noexcept {
    if (!scan_) {
        // Prepared on the first call only; the number of declared types sets the columns allowed
        // for.
        scan_ =
            prepare("SELECT * FROM " + TableFile::quoteIdentifier(table_), declaredTypes_.size());
        if (!scan_) return Step::Failed;
    }
    switch (sqlite3_step(scan_.get())) {
        case SQLITE_ROW:
            return Step::Record;
        case SQLITE_DONE:
            return Step::Done;
        default:
            return Step::Failed;
    }
}
