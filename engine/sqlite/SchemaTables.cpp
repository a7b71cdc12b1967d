/*
 * Matches a table to its file's name before falling back on a lone table; the reference returned
 * points into the caller's vector.
 */
#include "sqlite/SchemaTables.h"

#include "TextCompare.h"
#include "ground/EngineErrors.h"

const SchemaTable& chooseTable(const std::vector<SchemaTable>& tables, const std::string& path) {
    // With no slash, npos + 1 wraps to 0 and keeps the whole path.
    const std::string fileName = path.substr(path.rfind('/') + 1);
    // "a.b.db" gives "a.b"; with no point, npos keeps the whole name.
    const std::string baseName = fileName.substr(0, fileName.rfind('.'));
    for (const SchemaTable& table : tables)
        if (equalIgnoringAsciiCase(table.name, baseName)) return table;
    if (tables.size() == 1) return tables.front();
    raiseEngineError(
        tables.empty() ? EngineErrorCode::NoTableInFile : EngineErrorCode::AmbiguousTable,
        {contextEntry("File", path)});
}
