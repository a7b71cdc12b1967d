#pragma once

#include <span>
#include <string>

#include "ground/StoredValue.h"

// The current record of an open table as its fields read it: each column's
// value as the table reader handed it over.
struct RowState {
    // Held by the table or the records handed off it (EngineRecords).
    std::span<const StoredValue> values;
    // The current record's position in the table, counted from 1.
    long long record = 0;
    // What an error names the table by: its file's path, or for a table of
    // a database file its name, with the file's path in databasePath.
    std::string tablePath;
    std::string databasePath;
};
