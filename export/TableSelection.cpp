#include "TableSelection.h"

#include "ExportOptions.h"
#include "TSession.h"
#include "TTable.h"
#include "TablePatterns.h"
#include "TextCompare.h"

namespace {

bool isExcluded(const std::string& name) {
    if (!name.empty() && (name.front() == '`' || name.front() == '~')) return true;
    return equalIgnoringAsciiCase(name, "address.db") || equalIgnoringAsciiCase(name, "version.db");
}

}  // namespace

void buildTableList(TSession& session, const std::string& databaseName,
                    std::vector<std::string>& tables) {
    session.GetTableNames(databaseName, "*.db", true, false, tables);
    removeExcludedTables(tables);
}

void removeExcludedTables(std::vector<std::string>& tables) {
    // Walked from the back so a removal never moves a name still to be looked at.
    for (std::size_t position = tables.size(); position-- > 0;) {
        if (isExcluded(tables[position]))
            tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

bool isExportedType(TFieldType type) {
    // The range test relies on the order of TFieldType's enumerators: one inserted between
    // ftString and ftDateTime would be exported too.
    return (type >= ftString && type <= ftDateTime) || type == ftAutoInc || type == ftMemo;
}

void appendExportedColumns(const TFieldDefs& defs, std::vector<std::int32_t>& columns) {
    for (int position = 0; position < defs.Count(); ++position) {
        if (isExportedType(defs[position].DataType)) columns.push_back(position);
    }
}

std::vector<std::string> selectedTables(TSession& session, const ExportOptions& options) {
    std::vector<std::string> tables;
    buildTableList(session, options.databaseName, tables);
    // The excluded names are already gone, so a pattern that matches only one of them, such as
    // "address.db", raises here.
    keepMatchingTables(tables, options.tablePatterns);
    session.setReadOrder(options.databaseName, tables);
    return tables;
}

void appendWrittenColumns(const TFieldDefs& defs, OutputFormat format,
                          std::vector<std::int32_t>& columns) {
    if (format == OutputFormat::TabbedText) {
        appendExportedColumns(defs, columns);
        return;
    }
    for (int position = 0; position < defs.Count(); ++position) columns.push_back(position);
}

bool readExportedColumns(TTable& table, std::vector<std::int32_t>& columns, OutputFormat format) {
    table.UpdateFieldDefs();
    columns.clear();
    appendWrittenColumns(table.FieldDefs(), format, columns);
    return !columns.empty();
}
