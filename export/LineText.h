#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TRecordFields;
class TTable;
struct ValueFormat;

// Replaces line with the header line of the open table: the escaped
// FieldName of each listed field, in column order, joined by tabs. Passes the
// data layer's errors through.
void buildHeaderLine(TTable& table, const std::vector<std::int32_t>& columns, std::string& line);

// Replaces line with the line of record (a table's current record, or that of
// records handed off it): the value text
// of each listed field under format, joined by tabs; a non-empty text of an
// ftString or ftMemo field is escaped, every other text is taken as it is. A
// null value is written as nullText, unescaped (by default the empty text).
// Every value is read before the caller writes anything; errors while reading
// a value (the data layer's, EOverflow) pass through and leave
// line incomplete.
void buildRecordLine(TRecordFields& record, const std::vector<std::int32_t>& columns,
                     const ValueFormat& format, std::string& line, std::string_view nullText = {});

// True when text may stand for a null value: it holds no tab, CR or LF, which
// would shift the columns or end the line. Raises nothing.
bool isWritableNullText(std::string_view text) noexcept;
