#pragma once

#include <optional>
#include <string>
#include <vector>

// The SQL text of every entry of a plain table file's schema, read straight
// from the file's pages through fd (the schema table's b-tree, rooted at
// page 1), without SQLite: the text SQLite would parse as it loads the
// schema. Text of a UTF-16 file keeps its ASCII characters; any other
// character reads as byte 0x80. A value that is neither text nor bytes reads
// as empty. Gives nothing when the pages do not form a b-tree this reader
// can follow (or cannot be read). Never raises.
std::optional<std::vector<std::string>> readStoredSchemaSql(int fd);
