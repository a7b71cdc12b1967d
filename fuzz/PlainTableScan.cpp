/*
 * Reads one table of a database file through plain SQLite calls. The constructor opens the file,
 * sets the limits, picks the table from the schema and lists its declared types; found_ is true
 * only when all of that worked. Each statement goes through prepare, which sets the watch's
 * allowance first, and next then steps a single scan that is kept between calls.
 */
#include "PlainTableScan.h"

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

bool PlainTableScan::findTable(const std::string& baseName) noexcept {
    SqliteStmt stmt = prepare("SELECT type, name FROM sqlite_master", kSchemaColumns);
    if (!stmt) return false;
    std::vector<std::string> tables;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        std::string name = textAt(stmt.get(), 1);
        if (textAt(stmt.get(), 0) == "table" && !isSchemaTable(name))
            tables.push_back(std::move(name));
    }
    // Any other end means the list may be incomplete, and a sole table in it might not be the
    // file's only one.
    if (rc != SQLITE_DONE) return false;
    for (const std::string& name : tables) {
        if (equalIgnoringAsciiCase(name, baseName)) {
            table_ = name;
            return true;
        }
    }
    // Several tables, none named for the file: the engine read none of them,
    // or left out the tables a virtual one keeps its data in, which this
    // scan cannot tell.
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
