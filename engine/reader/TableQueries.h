#pragma once

#include <cstdint>
#include <vector>

#include "sqlite/SqliteHandles.h"
#include "sqlite/TableFile.h"

// The statement that reads the records of file's table, columns in their
// order. Raises as TableFile::raiseReadError.
SqliteStmt prepareRecords(const TableFile& file,
                          const std::vector<TableFile::StoredColumn>& columns);

// How many records file's table holds, counted record by record under the
// file's step watch. Raises as TableFile::raiseReadError.
std::int64_t countRecords(const TableFile& file, std::uint64_t columns);
