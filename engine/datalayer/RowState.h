#pragma once

#include <string>
#include <vector>

#include "ground/StoredValue.h"

// The current record of an open table as its fields read it: each column's
// value as the table reader handed it over.
struct RowState {
    std::vector<StoredValue> values;
    std::string tablePath;
};
