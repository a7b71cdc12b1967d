#include "reader/TableQueries.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

SqliteStmt prepare(const TableFile& file, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(file.handle(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) file.raiseReadError(rc);
    return stmt;
}

std::string recordsSelect(const TableFile& file,
                          const std::vector<TableFile::StoredColumn>& columns) {
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        select += (i > 0 ? ", " : "") + TableFile::quoteIdentifier(columns[i].name);
    select += " FROM " + TableFile::quoteIdentifier(file.tableName());
    return select;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The name the table's rowid goes by: the first of SQLite's three that no
// column takes; empty when the columns take all three.
std::string rowidName(const std::vector<TableFile::StoredColumn>& columns) {
    for (const char* name : {"rowid", "_rowid_", "oid"})
        if (std::none_of(columns.begin(), columns.end(), [&](const TableFile::StoredColumn& c) {
                return sameName(c.name, name);
            }))
            return name;
    return {};
}

// How SQLite plans select, when it plans it as one step: the step's
// detail; empty otherwise.
std::string onePlanStep(const TableFile& file, const std::string& select) {
    sqlite3_stmt* raw = nullptr;
    const std::string explain = "EXPLAIN QUERY PLAN " + select;
    if (sqlite3_prepare_v2(file.handle(), explain.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return {};
    }
    SqliteStmt stmt(raw);
    std::string detail;
    int steps = 0;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 3));
        if (++steps > 1 || text == nullptr) return {};
        detail = text;
    }
    return detail;
}

std::string rangeSelect(const TableFile& file, const std::vector<TableFile::StoredColumn>& columns,
                        const std::string& rowid) {
    // NOT INDEXED leaves SQLite the rowid's own b-tree alone to search.
    return recordsSelect(file, columns) + " NOT INDEXED WHERE " + rowid + " BETWEEN ?1 AND ?2";
}

}  // namespace

SqliteStmt prepareRecords(const TableFile& file,
                          const std::vector<TableFile::StoredColumn>& columns) {
    return prepare(file, recordsSelect(file, columns));
}

std::optional<std::pair<std::int64_t, std::int64_t>> rowidExtent(
    const TableFile& file, const std::vector<TableFile::StoredColumn>& columns) {
    const std::string rowid = rowidName(columns);
    if (rowid.empty()) return std::nullopt;
    // The whole table in one scan of its b-tree, and a range of it by the
    // b-tree's key, not by a column that took the name. (SQLite before 3.36
    // says "TABLE" before the name.)
    const std::string scan = onePlanStep(file, recordsSelect(file, columns));
    const std::string search = onePlanStep(file, rangeSelect(file, columns, rowid));
    const std::string& name = file.tableName();
    if ((scan != "SCAN " + name && scan != "SCAN TABLE " + name) ||
        (!search.starts_with("SEARCH " + name + " USING INTEGER PRIMARY KEY ") &&
         !search.starts_with("SEARCH TABLE " + name + " USING INTEGER PRIMARY KEY ")))
        return std::nullopt;
    // A table without rowids has none of the three names: it does not prepare.
    sqlite3_stmt* raw = nullptr;
    // Each bound its own query: SQLite finds a lone min() or max() at one
    // end of the b-tree, but scans every record for the two together.
    const std::string table = TableFile::quoteIdentifier(file.tableName());
    const std::string bounds = "SELECT (SELECT min(" + rowid + ") FROM " + table +
                               "), (SELECT max(" + rowid + ") FROM " + table + ")";
    if (sqlite3_prepare_v2(file.handle(), bounds.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return std::nullopt;
    }
    SqliteStmt stmt(raw);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) file.raiseReadError(rc);
    if (sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER) return std::nullopt;
    return std::pair{sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)};
}

SqliteStmt prepareRecordsIn(const TableFile& file,
                            const std::vector<TableFile::StoredColumn>& columns,
                            std::int64_t first, std::int64_t last) {
    const std::string rowid = rowidName(columns);
    if (rowid.empty()) file.raiseReadError(SQLITE_ERROR);
    SqliteStmt stmt = prepare(file, rangeSelect(file, columns, rowid));
    sqlite3_bind_int64(stmt.get(), 1, first);
    sqlite3_bind_int64(stmt.get(), 2, last);
    return stmt;
}
std::int64_t countRecords(const TableFile& file, std::uint64_t columns) {
    // Without a WHERE clause SQLite counts the b-tree's pages in one
    // instruction, which nothing can stop; with one, it steps record by
    // record.
    SqliteStmt stmt = prepare(
        file, "SELECT count(*) FROM " + TableFile::quoteIdentifier(file.tableName()) + " WHERE 1");
    // The records' scan may be under way: the budget must still cover it.
    file.allowScan(columns);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) file.raiseReadError(rc);
    return sqlite3_column_int64(stmt.get(), 0);
}
