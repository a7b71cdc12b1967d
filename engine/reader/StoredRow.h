#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "TFieldDefs.h"
#include "ground/StoredValue.h"
#include "ground/Wire.h"
#include "sqlite/TableFile.h"

// Writes the record stmt stands on, one value per definition. A number's
// text goes along only for the columns whose field type reads it as text.
// Gives the bytes of text and blobs the record stores in its own cell: a
// value of a column of columns that has a default, stored once for the
// table, is not counted.
std::uint64_t writeStoredRow(WireEncoder& out, sqlite3_stmt* stmt, const TFieldDefs& defs,
                             std::span<const TableFile::StoredColumn> columns = {});
