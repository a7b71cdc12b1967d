#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SqliteHandles.h"
#include "TFieldDefs.h"

class TSession;

// One table file, opened read-only: a plain SQLite file, or one encrypted
// with a password that the session holds or its password prompt gives.
// Finds the file's one table and describes its columns.
class TableFile {
public:
    // Opens the file at path. For an encrypted file, tries the session's
    // passwords and, while none opens it, asks the session's password prompt.
    // Raises EDBEngineError naming the file or table: gone, not a table file,
    // damaged, no table or several candidates, insufficient rights (prompt
    // cancelled or no prompt).
    TableFile(const std::string& path, TSession& session);

    const std::string& path() const noexcept { return path_; }
    sqlite3* handle() const noexcept { return db_.get(); }
    // The name of the file's table, as stored.
    const std::string& tableName() const noexcept { return tableName_; }

    // Fills defs (cleared first) with the table's columns in stored order.
    // columnNames receives the stored names (defs may rename repeated ones).
    void readFieldDefs(TFieldDefs& defs, std::vector<std::string>& columnNames) const;

    // The table's name quoted as an SQL identifier.
    static std::string quoteIdentifier(const std::string& name);

    // Raises TableUnreadable (or TableFileDamaged for a damaged file) with
    // SQLite's text for rc and the table named.
    [[noreturn]] void raiseReadError(int rc) const;

private:
    bool tryOpen(const std::string_view* password, int& rc);
    // Raises the error of a failed open with SQLite's code rc: the file gone,
    // in use by a writer, or not readable as a table file.
    [[noreturn]] void raiseOpenError(int rc) const;
    void findTable();

    std::string path_;
    SqliteDb db_;
    std::string tableName_;
    std::string openError_;  // SQLite's text for the last failed attempt
};
