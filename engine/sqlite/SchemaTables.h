#pragma once

#include <optional>
#include <string>
#include <vector>

// A table SQLite builds from a file's schema.
struct SchemaTable {
    // As stored in its schema entry.
    std::string name;
    // The statement it is built from.
    std::string sql;
    // Made by a module (rows the module's own code gives), not stored records.
    bool isVirtual = false;
};

// The tables of a file's schema that are the user's.
struct SchemaTables {
    // In the order of their schema entries; SQLite's own tables and the
    // tables a virtual table keeps its data in are left out.
    std::vector<SchemaTable> tables;
    // The statement of the statistics table SQLite plans queries with, when
    // the file has one.
    std::optional<std::string> statisticsSql;
};

// The table of tables that the table file at path holds: the one named after
// the file (its name up to the last point, ASCII letter case ignored), else
// the only one. Raises EDBEngineError naming the file: NoTableInFile when
// there is none, AmbiguousTable when there are several and none is named so.
const SchemaTable& chooseTable(const std::vector<SchemaTable>& tables, const std::string& path);
