/*
 * Carries an export from the manifest path check to the finished folder. The full runExport
 * prepares the manifest file, asks for a folder, checks that folder, has exportTables write the
 * tables, and only then commits the manifest; the other overloads supply defaults. The list of
 * manifest entries is created there, filled while tables are settled, and handed to the closing
 * steps. Nested guarded calls pair each change to the window with the step that undoes it.
 */
#include "ExportRun.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DestinationFolder.h"
#include "Exceptions.h"
#include "ExportRunWithFileCalls.h"
#include "FileErrors.h"
#include "FolderFiles.h"
#include "FolderUpdate.h"
#include "Guarded.h"
#include "ManifestFile.h"
#include "OutputFiles.h"
#include "OverwriteGuard.h"
#include "TSession.h"
#include "TableJobs.h"
#include "TableSelection.h"
#include "TableSettling.h"
#include "ValueText.h"

namespace {

constexpr const char* kFolderBrowserTitle = "Select destination for tab-separated files . . . ";

// Jobs read through sessions of their own, each from a state of its own:
// tables that must agree are read by one job.
unsigned jobsFor(const ExportOptions& options, const TSession& session) {
    // Several jobs need both a source of sessions and tables that do not depend on one shared
    // state; otherwise the count falls back to 1, whatever options.jobs says.
    return options.jobs > 1 && options.jobSessions != nullptr &&
                   !session.tablesShareOneState(options.databaseName)
               ? options.jobs
               : 1;
}

void exportTables(ExportWindow& window, TSession& session, const FormatSettings& settings,
                  const FileCalls& calls, const ExportOptions& options,
                  const DestinationFolder& folder, const std::string& folderPath,
                  std::vector<ManifestEntry>& manifest) {
    withActiveSession(session, [&] {
        // The selection comes first, so a pattern that matches no table raises before any output
        // file is made.
        const std::vector<std::string> tables = selectedTables(session, options);
        window.setBarMaximum(ProgressBarId::Tables, static_cast<int>(tables.size()));
        guarded(
            [&] {
                window.pump();
                // Taken at the start: settings that change while the run
                // pumps events do not mix two formats in one file.
                const ValueFormat format(settings);
                OutputFiles files(folder, tables.size());
                const FileCalls written = options.syncFiles ? startingWriteback(calls) : calls;
                const TableRun common{
                    .format = format,
                    .calls = written,
                    .options = options,
                    .folder = folder,
                    .folderPath = folderPath,
                    .files = files,
                    .jobs = jobsFor(options, session),
                    .keepsManifest = options.manifestPath.has_value() || options.manifestEntries};
                // Of the objects built here, only this one receives manifest, so the entries reach
                // the caller through it.
                TableSettling settling(options, folder, files, manifest);
                writeTables(window, session, common, settling, tables);
                // A folder kept current syncs its files as it puts them in
                // place.
                if (options.syncFiles && !options.update) files.syncAll(folderPath);
            },
            [&] {
                // Clears the label and both bars, so the window does not keep showing the last
                // table.
                window.setTableLabel("");
                window.setBarPosition(ProgressBarId::Tables, 0);
                window.setBarPosition(ProgressBarId::Rows, 0);
            });
    });
}

}  // namespace

void runExport(ExportWindow& window, TSession& session, const FormatSettings& settings) {
    // The default options ask for no entries, so the returned list is empty and can be dropped.
    runExport(window, session, settings, FileCalls{}, ExportOptions{});
}

std::vector<ManifestEntry> runExport(ExportWindow& window, TSession& session,
                                     const FormatSettings& settings, const ExportOptions& options) {
    return runExport(window, session, settings, FileCalls{}, options);
}

std::vector<ManifestEntry> runExport(ExportWindow& window, TSession& session,
                                     const FormatSettings& settings, const FileCalls& calls,
                                     const ExportOptions& options) {
    // Checked before the folder dialog, so an unusable path is reported without asking the user
    // anything.
    if (options.manifestPath && !isUsableManifestPath(*options.manifestPath))
        throw Exception("The manifest needs a file name that does not match *.txt");
    // Made before the folder is chosen, so a place where no file can be made fails early. The
    // object must live until commit at the end; a cancel or an error leaves by another way and
    // never reaches commit, which keeps an existing manifest as it was.
    std::optional<ManifestFile> manifestFile;
    if (options.manifestPath)
        namingPathOnError(*options.manifestPath,
                          [&] { manifestFile.emplace(*options.manifestPath, options.syncFiles); });
    const std::optional<std::string> chosen = window.chooseDestinationFolder(kFolderBrowserTitle);
    // Nothing in the window has been changed yet, so a cancel has nothing to undo.
    if (!chosen) return {};
    // Comes before the first pump: the run handles window messages as it goes, and a click on an
    // enabled button could start a second run inside this one.
    window.setExportEnabled(false);
    std::vector<ManifestEntry> manifest;
    // The outer guard restores the button and the inner one the cursor, so the cursor is back
    // before a new export can be started.
    guarded(
        [&] {
            window.pump();
            window.setBusyCursor(true);
            guarded(
                [&] {
                    window.pump();
                    const std::string folderPath = destinationFolder(*chosen);
                    // A failed open does not raise here; the object remembers the error. The check
                    // that follows comes before exportTables, so a folder it refuses gets no
                    // output files.
                    const DestinationFolder folder(folderPath);
                    if (options.update)
                        options.update->checkFolder(folder);
                    else
                        checkOverwrite(folder, options.format);
                    exportTables(window, session, settings, calls, options, folder, folderPath,
                                 manifest);
                    // The order matters: pending files go into place first, then the entries are
                    // stamped, and removal comes last because it works from the finished manifest.
                    // Run before the tables were written, it would see an empty list.
                    if (options.update) {
                        options.update->putPendingInPlace();
                        options.update->stampWritten(manifest);
                        options.update->removeUnlisted(folder, manifest);
                    }
                    if (manifestFile)
                        namingPathOnError(*options.manifestPath, [&] {
                            // Committed after the folder has reached its final state, so an error
                            // in any earlier step leaves the old manifest standing.
                            manifestFile->commit(manifest, options.update
                                                               ? FolderUpdate::moreHeader()
                                                               : std::vector<std::string>());
                        });
                    if (options.update) options.update->finish();
                },
                [&] { window.setBusyCursor(false); });
        },
        [&] { window.setExportEnabled(true); });
    // Entries may have been gathered for the manifest file alone; the caller gets them only on
    // request.
    if (!options.manifestEntries) manifest.clear();
    return manifest;
}
