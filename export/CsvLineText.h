#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TRecordFields;
class TTable;

// Replaces line with the comma-separated header line of the open table: the
// FieldName of each listed field, in column order, quoted by appendCsvField
// (CsvQuoting.h). Passes the data layer's errors through.
void buildCsvHeaderLine(TTable& table, const std::vector<std::int32_t>& columns,
                        std::string_view nullText, std::string& line);

// Replaces line with the comma-separated line of record (a table's current
// record, or that of records handed off it):
// each listed field's value as stored (appendStoredValueText), quoted by
// appendCsvField; a null value as nullText, unquoted. scratch is reused from
// value to value. Every value is read before the caller writes anything; the
// data layer's errors pass through and leave line incomplete.
void buildCsvRecordLine(TRecordFields& record, const std::vector<std::int32_t>& columns,
                        std::string_view nullText, std::string& line, std::string& scratch);
