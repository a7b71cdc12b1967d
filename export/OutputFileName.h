#pragma once

#include <string>
#include <string_view>

// The name of a table's output file: tableName with its extension changed to
// ".txt". The extension starts at the last point, unless a "/" comes after
// that point; a name without one gets ".txt" appended. The rest of the name
// keeps its letter case: "ORDERS.DB" gives "ORDERS.txt", "a.b.db" "a.b.txt".
std::string outputFileName(const std::string& tableName);

// True when name matches "*.txt" with letter case ignored, as a text file the
// overwrite guard refuses to overwrite: any name ending in ".txt", ".TXT",
// ".Txt", a hidden ".txt" included.
bool isTextFileName(std::string_view name) noexcept;
