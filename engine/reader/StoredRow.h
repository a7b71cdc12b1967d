#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "TFieldDefs.h"
#include "ground/StoredValue.h"
#include "ground/Wire.h"

// Writes the record stmt stands on, one value per definition. A number's
// text goes along only for the columns whose field type reads it as text.
void writeStoredRow(WireEncoder& out, sqlite3_stmt* stmt, const TFieldDefs& defs);
