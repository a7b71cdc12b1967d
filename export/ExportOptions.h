#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LineDelivery.h"
#include "OutputFormat.h"

class FolderUpdate;
class JobSessions;
class TableOutcomes;

// What a run may do beyond the window's own export; default-constructed, the
// run writes exactly what the window writes.
struct ExportOptions {
    // The alias whose tables are exported; the window's is always "UserData".
    std::string databaseName = "UserData";
    // The form of the files; the window's by default.
    OutputFormat format = OutputFormat::TabbedText;
    // Written for a null value in place of the empty text, as it stands (see
    // isWritableNullText in LineText.h, and isCsvNullText in CsvQuoting.h
    // for the csv form).
    std::string nullText = {};
    // When set, the manifest written after a successful run (ManifestFile.h);
    // isUsableManifestPath must hold for it.
    std::optional<std::string> manifestPath = std::nullopt;
    // When not empty, only the tables matching one of these patterns are
    // exported (keepMatchingTables in TablePatterns.h).
    std::vector<std::string> tablePatterns = {};
    // When true, a successful run gives back the manifest's entries (see
    // runExport), for a caller that shows them itself.
    bool manifestEntries = false;
    // How the output files hand on their lines; the window's way by default.
    LineDelivery lineDelivery = LineDelivery::EachLine;
    // When set, a table that fails does not end the run when keepGoing
    // calls the failure the table's own (TableOutcomes.h): the table's
    // output file is removed, the manifest leaves it out, and the run goes
    // on. keepGoing hears of every table written and failed; it must outlive
    // the run.
    TableOutcomes* keepGoing = nullptr;
    // When set, the destination is kept current (FolderUpdate.h) in place of
    // being written anew: its guard replaces the overwrite guard, unchanged
    // tables are skipped, new files are put in place whole, files of tables
    // gone are removed, and the manifest (manifestPath must be set) gets
    // update's columns. update must outlive the run.
    FolderUpdate* update = nullptr;
    // When true, the run syncs what it wrote, in batches, so that once it
    // returns every file and the manifest outlive a power cut; a folder
    // kept current then puts its new files in place a batch at a time
    // (FolderUpdate.h). When false, as the window writes, every byte is
    // handed to the system, which outlives the program however it ends,
    // but not the machine.
    bool syncFiles = false;
    // How many tables are written at once. Above 1, with jobSessions set,
    // each is written by a job of its own, on its own thread with its own
    // session from jobSessions, and the run leaves what writing them one
    // after another would (TableJobs.h). jobSessions must outlive the
    // run.
    unsigned jobs = 1;
    JobSessions* jobSessions = nullptr;
    // A table whose file holds at least this many bytes, and whose records
    // come in rowid order, is read by the jobs' readers that no other table
    // needs, each over ranges of its rowids (SplitTableWriting.h). Below
    // about 16 MB the readers' start costs what they gain (split_benchmark
    // with --jobs 4: 7 MB 1.05x --jobs 1, 18 MB 0.95x, 49 MB 0.84x).
    std::uint64_t splitTableBytes = kSplitTableBytes;
    static constexpr std::uint64_t kSplitTableBytes = 32u << 20;
};
