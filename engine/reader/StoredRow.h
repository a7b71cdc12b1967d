#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "TFieldDefs.h"
#include "Wire.h"

// One value of a record as the reader hands it to the program: its storage
// class as SQLite gave it right after the step, and what a field of its
// type reads of it.
struct StoredValue {
    int storageClass = SQLITE_NULL;
    std::int64_t integer = 0;  // an INTEGER
    double real = 0;           // a REAL
    // A TEXT or BLOB: its bytes. An INTEGER or REAL read by a text field:
    // SQLite's own text of it. A view into the batch the value came in.
    std::string_view bytes;
    // False when SQLite could not give the bytes (it ran out of memory):
    // bytes then hold SQLite's reason.
    bool readable = true;
};

// Writes the record stmt stands on, one value per definition. A number's
// text goes along only for the columns whose field type reads it as text.
void writeStoredRow(WireWriter& out, sqlite3_stmt* stmt, const TFieldDefs& defs);

// Reads a record writeStoredRow wrote into values (one per column, as many
// as values holds). Raises MalformedWire.
void readStoredRow(WireReader& in, std::vector<StoredValue>& values);
