#include "TableListing.h"

#include <cstdint>
#include <memory>

#include "Guarded.h"
#include "OutputFileName.h"
#include "TSession.h"
#include "TTable.h"
#include "TableSelection.h"

std::vector<ListedTable> listExportedTables(TSession& session, const ExportOptions& options) {
    std::vector<ListedTable> listed;
    withActiveSession(session, [&] {
        const std::vector<std::string> tables = selectedTables(session, options);
        const std::unique_ptr<TTable> table = session.CreateTable();
        table->SetDatabaseName(options.databaseName);
        std::vector<std::int32_t> columns;
        for (const std::string& name : tables) {
            table->SetTableName(name);
            if (readExportedColumns(*table, columns, options.format))
                listed.push_back(
                    {.tableName = name, .fileName = outputFileName(name, options.format)});
        }
    });
    return listed;
}
