#pragma once

#include <cstdint>
#include <optional>
#include <utility>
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

// The first and last rowid of file's table when the statement of
// prepareRecords reads its records in rowid order (a plain scan of a table
// with rowids), so that prepareRecordsIn over consecutive ranges reads them
// as it does; nothing when it does not, or the table holds no record.
// Raises as TableFile::raiseReadError only when reading the rowids fails.
std::optional<std::pair<std::int64_t, std::int64_t>> rowidExtent(
    const TableFile& file, const std::vector<TableFile::StoredColumn>& columns);

// As prepareRecords, reading only the records whose rowids lie from first to
// last, both included, in rowid order; the bounds are bound, not written
// into the statement.
SqliteStmt prepareRecordsIn(const TableFile& file,
                            const std::vector<TableFile::StoredColumn>& columns,
                            std::int64_t first, std::int64_t last);
