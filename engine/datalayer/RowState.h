#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

// The current record of an open table as its fields read it: the statement
// standing on the record and each column's storage class, taken right after
// the step (SQLite's own answer is undefined once a value was converted).
struct RowState {
    sqlite3_stmt* stmt = nullptr;
    std::vector<int> storageClasses;
    std::string tablePath;
};
