#include "UntrustedConnection.h"

void prepareUntrustedConnection([[maybe_unused]] sqlite3* db) noexcept {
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
