#pragma once

#include <string>

// The name of a table's output file: tableName with its extension changed to
// ".txt". The extension starts at the last point, unless a "/" comes after
// that point; a name without one gets ".txt" appended. The rest of the name
// keeps its letter case: "ORDERS.DB" gives "ORDERS.txt", "a.b.db" "a.b.txt".
std::string outputFileName(const std::string& tableName);
