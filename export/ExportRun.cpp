#include "ExportRun.h"

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DestinationFolder.h"
#include "Exceptions.h"
#include "ExportRunWithFileCalls.h"
#include "FileIdentity.h"
#include "Guarded.h"
#include "LineText.h"
#include "OutputFileName.h"
#include "OverwriteGuard.h"
#include "TSession.h"
#include "TTable.h"
#include "TabbedTextFile.h"
#include "TableSelection.h"

namespace {

constexpr const char* kFolderBrowserTitle = "Select destination for tab-separated files . . . ";

// What the loop over the tables works with; the buffers are reused from
// record to record and from table to table.
struct TableExport {
    ExportWindow& window;
    const FormatSettings& settings;
    const FileCalls& calls;
    const std::string& folder;
    TTable& table;
    std::vector<std::int32_t> columns;
    std::string line;
    std::string scratch;
    // Each output file of this run -> the table written to it.
    std::map<FileIdentity, std::string> written;
};

// Two tables can end up with one output file: the engine lists table files
// without regard to letter case, so orders.db and ORDERS.db both make
// orders.txt, and a destination that ignores letter case (a FAT stick) makes
// ORDERS.txt and orders.txt one file. Opening it again would silently replace
// the earlier table's lines, so the file is compared by identity, not by name.
void refuseSharedOutputFile(const TableExport& run, const std::string& path,
                            const std::string& fileName) {
    const std::optional<FileIdentity> identity = fileIdentityAt(path);
    if (!identity) return;
    const auto entry = run.written.find(*identity);
    if (entry != run.written.end())
        throw Exception("Tables " + entry->second + " and " + run.table.TableName() +
                        " would both be written to " + fileName +
                        " - rename one of the table files");
}

void writeRecords(TableExport& run, TabbedTextFile& file) {
    buildHeaderLine(run.table, run.columns, run.line);
    file.writeLine(run.line);
    run.window.stepBar(ProgressBarId::Rows);
    run.window.pump();
    while (!run.table.Eof()) {
        buildRecordLine(run.table, run.columns, run.settings, run.line, run.scratch);
        file.writeLine(run.line);
        run.window.stepBar(ProgressBarId::Rows);
        run.window.pump();
        run.table.Next();
    }
}

void writeOpenTable(TableExport& run) {
    run.window.setBarPosition(ProgressBarId::Rows, 0);
    run.window.pump();
    const int count = run.table.RecordCount();
    // A count the engine cannot give (-1) leaves the bar at a maximum of 0.
    run.window.setBarMaximum(ProgressBarId::Rows, count < INT_MAX ? count + 1 : INT_MAX);
    run.window.pump();
    const std::string fileName = outputFileName(run.table.TableName());
    const std::string path = run.folder + fileName;
    refuseSharedOutputFile(run, path, fileName);
    TabbedTextFile file(path, run.calls);
    run.written.emplace(file.identity(), run.table.TableName());
    guarded([&] { writeRecords(run, file); }, [&] { file.close(); });
}

void exportTable(TableExport& run, const std::string& name) {
    run.window.setTableLabel(name);
    run.window.pump();
    run.table.SetTableName(name);
    run.table.UpdateFieldDefs();
    run.columns.clear();
    appendExportedColumns(run.table.FieldDefs(), run.columns);
    if (!run.columns.empty()) {
        run.table.SetActive(true);
        guarded([&] { writeOpenTable(run); }, [&] { run.table.SetActive(false); });
    }
    run.window.stepBar(ProgressBarId::Tables);
    run.window.pump();
}

void exportTables(ExportWindow& window, TSession& session, const std::string& databaseName,
                  const FormatSettings& settings, const FileCalls& calls,
                  const std::string& folder) {
    const bool sessionWasActive = session.Active();
    if (!sessionWasActive) session.SetActive(true);
    guarded(
        [&] {
            std::vector<std::string> tables;
            buildTableList(session, databaseName, tables);
            window.setBarMaximum(ProgressBarId::Tables, static_cast<int>(tables.size()));
            guarded(
                [&] {
                    window.pump();
                    const std::unique_ptr<TTable> table = session.CreateTable();
                    table->SetDatabaseName(databaseName);
                    TableExport run{window, settings, calls, folder, *table, {}, {}, {}, {}};
                    for (const std::string& name : tables) exportTable(run, name);
                },
                [&] {
                    window.setTableLabel("");
                    window.setBarPosition(ProgressBarId::Tables, 0);
                    window.setBarPosition(ProgressBarId::Rows, 0);
                });
        },
        [&] {
            if (!sessionWasActive) session.SetActive(false);
        });
}

}  // namespace

void runExport(ExportWindow& window, TSession& session, const FormatSettings& settings,
               const std::string& databaseName) {
    runExport(window, session, settings, FileCalls{}, databaseName);
}

void runExport(ExportWindow& window, TSession& session, const FormatSettings& settings,
               const FileCalls& calls, const std::string& databaseName) {
    const std::optional<std::string> chosen = window.chooseDestinationFolder(kFolderBrowserTitle);
    if (!chosen) return;
    window.setExportEnabled(false);
    guarded(
        [&] {
            window.pump();
            window.setBusyCursor(true);
            guarded(
                [&] {
                    window.pump();
                    const std::string folder = destinationFolder(*chosen);
                    checkOverwrite(folder);
                    exportTables(window, session, databaseName, settings, calls, folder);
                },
                [&] { window.setBusyCursor(false); });
        },
        [&] { window.setExportEnabled(true); });
}
