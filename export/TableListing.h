#pragma once

#include <string>
#include <vector>

#include "ExportOptions.h"

class TSession;

// A table an export would write, and the file it would write it to.
struct ListedTable {
    std::string tableName;
    std::string fileName;
};

// The tables an export with options would write, in export order: those of
// the alias's table list (TableSelection.h) that match options'
// tablePatterns and have at least one column options.format writes. Reads each table's
// field definitions only, never a record; starts the session when it is not
// active (asking the login when the alias names a user) and stops it again.
// Raises the data layer's errors (an encrypted table's password prompt
// cancelled included) and UnmatchedTablePattern (TablePatterns.h).
std::vector<ListedTable> listExportedTables(TSession& session, const ExportOptions& options);
