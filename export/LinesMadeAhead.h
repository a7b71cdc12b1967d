#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class TRecords;
struct TableExport;

// Writes the lines of run's open table, first those of first (handed out
// by it, TTable::TakeRecords) and then of every record after, in the
// table's order through written; gives how many there were. The table's
// thread reads the records and writes the lines; the lines of the
// records it handed out are made on threads beside it, a bounded number
// of batches ahead. Raises what ended the table (a value, its reading, or
// written itself) after the lines of every record before it, as one
// thread reading and writing record by record would.
using LineWritten = std::function<void(std::string_view line)>;
std::uint64_t writeLinesMadeAhead(TableExport& run, std::unique_ptr<TRecords> first,
                                  const LineWritten& written);
