#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "TFieldDefs.h"
#include "defences/RecordBounds.h"
#include "ground/ReaderProtocol.h"
#include "ground/Wire.h"
#include "sqlite/TableFile.h"

// Who makes sure that a batch read whole came from the file as it was
// opened: writeBatch, or the program, which takes a table read ahead only
// when the file shows no change since before it was asked for (see
// TableReadAhead::Read::current).
enum class ChangeCheck : std::uint8_t { ByReader, ByProgram };

// How a batch written by writeBatch ended, and how many records it holds.
struct WrittenBatch {
    BatchEnd end;
    int records;
};

// Writes into out the next batch of the records stmt reads from file, one
// value per definition of defs (columns, as the file stores them): until
// the batch is full (ReaderLimits) or the table ends. A batch goes out only
// while the file is as it was opened: records read after it changed may
// come from another state of it, and none of those goes out (with check
// ByProgram, a batch that ends the table is left for the program to
// judge). A record
// larger than the file could store, or one past what bounds admits, is
// damage. A step that fails ends the batch Failed with its failure, after
// the records before. Raises std::bad_alloc only.
WrittenBatch writeBatch(WireEncoder& out, TableFile& file, sqlite3_stmt* stmt,
                        const TFieldDefs& defs, const std::vector<TableFile::StoredColumn>& columns,
                        RecordBounds& bounds, ChangeCheck check = ChangeCheck::ByReader);
