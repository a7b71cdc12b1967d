#pragma once

#include <string>
#include <string_view>

#include "OutputFormat.h"

// The name of a table's output file: tableName with its extension changed to
// ".txt" (".csv" for the csv form). The extension starts at the last point,
// unless a "/" comes after that point; a name without one gets the new
// extension appended. The rest of the name keeps its letter case:
// "ORDERS.DB" gives "ORDERS.txt", "a.b.db" "a.b.txt".
std::string outputFileName(const std::string& tableName,
                           OutputFormat format = OutputFormat::TabbedText);

// True when name matches the output files' pattern of format, "*.txt" or
// "*.csv", with letter case ignored, as isTextFileName does for "*.txt".
bool isOutputFileName(std::string_view name, OutputFormat format) noexcept;

// True when name matches "*.txt" with letter case ignored, as a text file the
// overwrite guard refuses to overwrite: any name ending in ".txt", ".TXT",
// ".Txt", a hidden ".txt" included.
bool isTextFileName(std::string_view name) noexcept;
