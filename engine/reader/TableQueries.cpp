#include "reader/TableQueries.h"

#include <string>

namespace {

SqliteStmt prepare(const TableFile& file, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(file.handle(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) file.raiseReadError(rc);
    return stmt;
}

}  // namespace

SqliteStmt prepareRecords(const TableFile& file,
                          const std::vector<TableFile::StoredColumn>& columns) {
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        select += (i > 0 ? ", " : "") + TableFile::quoteIdentifier(columns[i].name);
    select += " FROM " + TableFile::quoteIdentifier(file.tableName());
    return prepare(file, select);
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
