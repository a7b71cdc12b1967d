#include "TableListing.h"

#include <cstdint>
#include <memory>

#include "Guarded.h"
#include "OutputFileName.h"
#include "TSession.h"
#include "TTable.h"
#include "TablePatterns.h"
#include "TableSelection.h"

namespace {

bool hasExportedColumn(TTable& table, std::vector<std::int32_t>& columns) {
    table.UpdateFieldDefs();
    columns.clear();
    appendExportedColumns(table.FieldDefs(), columns);
    return !columns.empty();
}

}  // namespace

std::vector<ListedTable> listExportedTables(TSession& session, const ExportOptions& options) {
    std::vector<ListedTable> listed;
    const bool sessionWasActive = session.Active();
    if (!sessionWasActive) session.SetActive(true);
    guarded(
        [&] {
            std::vector<std::string> tables;
            buildTableList(session, options.databaseName, tables);
            keepMatchingTables(tables, options.tablePatterns);
            const std::unique_ptr<TTable> table = session.CreateTable();
            table->SetDatabaseName(options.databaseName);
            std::vector<std::int32_t> columns;
            for (const std::string& name : tables) {
                table->SetTableName(name);
                if (hasExportedColumn(*table, columns))
                    listed.push_back({.tableName = name, .fileName = outputFileName(name)});
            }
        },
        [&] {
            if (!sessionWasActive) session.SetActive(false);
        });
    return listed;
}
