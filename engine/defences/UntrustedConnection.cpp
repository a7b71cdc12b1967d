#include "defences/UntrustedConnection.h"

#include <algorithm>
#include <climits>

void prepareUntrustedConnection(sqlite3* db, std::uint64_t fileSize) noexcept {
    // No stored value is larger than the file; UTF-16 text grows by half as
    // SQLite hands it over in UTF-8, and the margin keeps the engine's own
    // statements clear of the limit in the smallest files.
    constexpr std::uint64_t kMargin = std::uint64_t{1} << 16;
    const std::uint64_t longest = std::min<std::uint64_t>(fileSize * 2 + kMargin, INT_MAX);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(longest));
    // Cells that reach past their page are damage, found before they are read.
    sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
#if SQLITE_VERSION_NUMBER >= 3026000
    // No statement changes the schema or the file's pages, however it asks.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
#endif
#if SQLITE_VERSION_NUMBER >= 3031000
    // No function or virtual table that the schema names runs unless SQLite
    // knows it to be harmless.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
#endif
}
