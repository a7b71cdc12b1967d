#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OutputFormat.h"
#include "TFieldDefs.h"
#include "TFieldType.h"

class TSession;
class TTable;
struct ExportOptions;

// Fills tables (cleared first) with the tables of the alias databaseName to
// export, in export order: the session's listing of "*.db" with extensions and
// without system tables, less the names removeExcludedTables() takes out.
// Passes the data layer's errors through; tables then holds what the listing
// had added.
void buildTableList(TSession& session, const std::string& databaseName,
                    std::vector<std::string>& tables);

// The tables a run with options goes through, in export order: the alias's
// table list (buildTableList) less those no pattern of options matches
// (keepMatchingTables in TablePatterns.h). Tells the session that order
// (TSession::setReadOrder).
std::vector<std::string> selectedTables(TSession& session, const ExportOptions& options);

// Removes, keeping the order of the rest, every name that begins with a grave
// accent or a tilde, and every name equal to "address.db" or "version.db"
// with ASCII letter case ignored.
void removeExcludedTables(std::vector<std::string>& tables);

// True for the thirteen exported field types: ftString to ftDateTime,
// ftAutoInc and ftMemo.
bool isExportedType(TFieldType type);

// Appends to columns the positions of the definitions of an exported type, in
// definition order. Raises nothing.
void appendExportedColumns(const TFieldDefs& defs, std::vector<std::int32_t>& columns);

// Appends to columns the positions of the definitions format writes, in
// definition order: the exported types' (appendExportedColumns), or for the
// csv form every definition. Raises nothing.
void appendWrittenColumns(const TFieldDefs& defs, OutputFormat format,
                          std::vector<std::int32_t>& columns);

// Reads table's field definitions (refreshed when its name changed) and fills
// columns (cleared first) with those format writes; true when there are any.
bool readExportedColumns(TTable& table, std::vector<std::int32_t>& columns,
                         OutputFormat format = OutputFormat::TabbedText);
