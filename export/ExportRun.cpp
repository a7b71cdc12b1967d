#include "ExportRun.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DestinationFolder.h"
#include "Exceptions.h"
#include "ExportRunWithFileCalls.h"
#include "FileErrors.h"
#include "FileIdentity.h"
#include "FolderUpdate.h"
#include "Guarded.h"
#include "LineText.h"
#include "ManifestFile.h"
#include "OutputFileName.h"
#include "OverwriteGuard.h"
#include "TSession.h"
#include "TTable.h"
#include "TabbedTextFile.h"
#include "TableOutcomes.h"
#include "TableSelection.h"
#include "ValueText.h"
#include "WrittenBytes.h"

namespace {

constexpr const char* kFolderBrowserTitle = "Select destination for tab-separated files . . . ";

// What the loop over the tables works with; the buffers are reused from
// record to record and from table to table.
struct TableExport {
    ExportWindow& window;
    const ValueFormat& format;
    const FileCalls& calls;
    const ExportOptions& options;
    const DestinationFolder& folder;
    // The folder's path, ending in "/", to name a file in an error.
    const std::string& folderPath;
    TTable& table;
    // Filled only when a manifest is asked for.
    std::vector<ManifestEntry>& manifest;
    std::vector<std::int32_t> columns = {};
    std::string line = {};
    // Each output file of this run -> the table written to it.
    std::map<FileIdentity, std::string> written = {};
    // The output file made for the table being written, once it is made.
    std::optional<std::pair<std::string, FileIdentity>> madeFile = {};
};

// Two tables can end up with one output file: the engine lists table files
// without regard to letter case, so orders.db and ORDERS.db both make
// orders.txt, and a destination that ignores letter case (a FAT stick) makes
// ORDERS.txt and orders.txt one file. Creating it again would fail naming the
// file but neither table, so the file is compared by identity, not by name,
// before that.
void refuseSharedOutputFile(const TableExport& run, const std::string& fileName) {
    const std::optional<FileIdentity> identity = fileIdentityAt(run.folder.descriptor(), fileName);
    if (!identity) return;
    const auto entry = run.written.find(*identity);
    if (entry != run.written.end())
        throw Exception("Tables " + entry->second + " and " + run.table.TableName() +
                        " would both be written to " + fileName +
                        " - rename one of the table files");
}

// Writes the header and every record; gives the number of records written.
std::uint64_t writeRecords(TableExport& run, TabbedTextFile& file) {
    buildHeaderLine(run.table, run.columns, run.line);
    file.writeLine(run.line);
    run.window.stepBar(ProgressBarId::Rows);
    run.window.pump();
    std::uint64_t records = 0;
    while (!run.table.Eof()) {
        buildRecordLine(run.table, run.columns, run.format, run.line, run.options.nullText);
        file.writeLine(run.line);
        ++records;
        run.window.stepBar(ProgressBarId::Rows);
        run.window.pump();
        run.table.Next();
    }
    return records;
}

void writeOpenTable(TableExport& run) {
    run.window.setBarPosition(ProgressBarId::Rows, 0);
    run.window.pump();
    const int count = run.table.RecordCount();
    // A count the engine cannot give (-1) leaves the bar at a maximum of 0.
    run.window.setBarMaximum(ProgressBarId::Rows, count < INT_MAX ? count + 1 : INT_MAX);
    run.window.pump();
    const std::string fileName = outputFileName(run.table.TableName());
    refuseSharedOutputFile(run, fileName);
    // Only a run that writes a manifest pays for counting and hashing.
    std::optional<WrittenBytes> tally;
    if (run.options.manifestPath || run.options.manifestEntries) tally.emplace();
    std::uint64_t records = 0;
    // A folder kept current gets each file whole, or keeps the old one.
    const std::string madeName =
        run.options.update ? FolderUpdate::partialName(fileName) : fileName;
    namingPathOnError(run.folderPath + fileName, [&] {
        TabbedTextFile file(run.folder, madeName,
                            tally ? tallyingCalls(run.calls, *tally) : run.calls,
                            run.options.lineDelivery);
        run.written.emplace(file.identity(), run.table.TableName());
        run.madeFile.emplace(madeName, file.identity());
        guarded([&] { records = writeRecords(run, file); }, [&] { file.close(); });
    });
    if (!tally) return;
    ManifestEntry entry{.fileName = fileName,
                        .tableName = run.table.TableName(),
                        .records = records,
                        .bytes = tally->count,
                        .sha256 = tally->sha256.hexDigest()};
    if (run.options.update) {
        run.options.update->putInPlace(run.folder, entry);
        run.madeFile->first = fileName;
    }
    run.manifest.push_back(std::move(entry));
}

void writeTable(TableExport& run, const std::string& name) {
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
}

// The file of a failed table goes, and with it its identity: the system may
// give that inode to the next table's file. A file that took its name since
// is not this run's and stays.
void removeMadeFile(TableExport& run) {
    if (!run.madeFile) return;
    const auto& [fileName, identity] = *run.madeFile;
    run.written.erase(identity);
    if (fileIdentityAt(run.folder.descriptor(), fileName) == identity)
        ::unlinkat(run.folder.descriptor(), fileName.c_str(), 0);
}

// A table that fails takes its file along when the run goes on past it,
// and in a folder kept current, where only whole files stand (the file
// failed before it was put in place, or its journal entry lets the next run
// write it again).
void writeTableOrRemoveItsFile(TableExport& run, const std::string& name) {
    try {
        writeTable(run, name);
    } catch (...) {
        const bool goesOn =
            run.options.keepGoing && run.options.keepGoing->failed(name, std::current_exception());
        if (goesOn || run.options.update) removeMadeFile(run);
        if (!goesOn) throw;
        run.madeFile.reset();
        if (run.options.update)
            if (std::optional<ManifestEntry> stale = run.options.update->staleEntry(name))
                run.manifest.push_back(std::move(*stale));
        return;
    }
    if (run.madeFile && run.options.keepGoing)
        run.options.keepGoing->written(name, run.madeFile->first);
}

void exportTable(TableExport& run, const std::string& name) {
    run.madeFile.reset();
    std::optional<ManifestEntry> unchanged;
    if (run.options.update) unchanged = run.options.update->unchanged(name);
    if (unchanged) {
        run.manifest.push_back(std::move(*unchanged));
        if (run.options.keepGoing) run.options.keepGoing->skipped(name);
    } else if (run.options.keepGoing == nullptr && run.options.update == nullptr) {
        writeTable(run, name);
    } else {
        writeTableOrRemoveItsFile(run, name);
    }
    run.window.stepBar(ProgressBarId::Tables);
    run.window.pump();
}

void exportTables(ExportWindow& window, TSession& session, const FormatSettings& settings,
                  const FileCalls& calls, const ExportOptions& options,
                  const DestinationFolder& folder, const std::string& folderPath,
                  std::vector<ManifestEntry>& manifest) {
    withActiveSession(session, [&] {
        const std::vector<std::string> tables = selectedTables(session, options);
        window.setBarMaximum(ProgressBarId::Tables, static_cast<int>(tables.size()));
        guarded(
            [&] {
                window.pump();
                const std::unique_ptr<TTable> table = session.CreateTable();
                table->SetDatabaseName(options.databaseName);
                // Taken at the start: settings that change while the run
                // pumps events do not mix two formats in one file.
                const ValueFormat format(settings);
                TableExport run{.window = window,
                                .format = format,
                                .calls = calls,
                                .options = options,
                                .folder = folder,
                                .folderPath = folderPath,
                                .table = *table,
                                .manifest = manifest};
                for (const std::string& name : tables) exportTable(run, name);
            },
            [&] {
                window.setTableLabel("");
                window.setBarPosition(ProgressBarId::Tables, 0);
                window.setBarPosition(ProgressBarId::Rows, 0);
            });
    });
}

}  // namespace

void runExport(ExportWindow& window, TSession& session, const FormatSettings& settings) {
    runExport(window, session, settings, FileCalls{}, ExportOptions{});
}

std::vector<ManifestEntry> runExport(ExportWindow& window, TSession& session,
                                     const FormatSettings& settings, const ExportOptions& options) {
    return runExport(window, session, settings, FileCalls{}, options);
}

std::vector<ManifestEntry> runExport(ExportWindow& window, TSession& session,
                                     const FormatSettings& settings, const FileCalls& calls,
                                     const ExportOptions& options) {
    if (options.manifestPath && !isUsableManifestPath(*options.manifestPath))
        throw Exception("The manifest needs a file name that does not match *.txt");
    std::optional<ManifestFile> manifestFile;
    if (options.manifestPath)
        namingPathOnError(*options.manifestPath,
                          [&] { manifestFile.emplace(*options.manifestPath); });
    const std::optional<std::string> chosen = window.chooseDestinationFolder(kFolderBrowserTitle);
    if (!chosen) return {};
    window.setExportEnabled(false);
    std::vector<ManifestEntry> manifest;
    guarded(
        [&] {
            window.pump();
            window.setBusyCursor(true);
            guarded(
                [&] {
                    window.pump();
                    const std::string folderPath = destinationFolder(*chosen);
                    const DestinationFolder folder(folderPath);
                    if (options.update)
                        options.update->checkFolder(folder);
                    else
                        checkOverwrite(folder);
                    exportTables(window, session, settings, calls, options, folder, folderPath,
                                 manifest);
                    if (options.update) options.update->removeUnlisted(folder, manifest);
                    if (manifestFile)
                        namingPathOnError(*options.manifestPath, [&] {
                            manifestFile->commit(manifest, options.update
                                                               ? FolderUpdate::moreHeader()
                                                               : std::vector<std::string>());
                        });
                    if (options.update) options.update->finish();
                },
                [&] { window.setBusyCursor(false); });
        },
        [&] { window.setExportEnabled(true); });
    if (!options.manifestEntries) manifest.clear();
    return manifest;
}
