#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FileIdentity.h"
#include "FormatSettings.h"
#include "ManifestFile.h"
#include "OutputFormat.h"

class DestinationFolder;

// A destination kept current from one run to the next (vorn-export
// --update): the files of an earlier run stay where their tables have not
// changed, every other table is written under a partial name and renamed
// over its old file once complete, and the manifest tells, besides the five
// columns of every manifest, for each file:
//   written   its modification and change times once put in place
//             (s.ns:s.ns)
//   source    its table file when read (the file a link leads to):
//             device:inode:size:mtime:ctime, the times in ns, "+log" after
//             them when a log lay beside it, "+unsettled" when it changed
//             less than two seconds before
//   settings  16 hexadecimal digits standing for the value settings
//             (regional formats or --iso, --null) it was written with
//   state     "complete", or "stale" when its table failed and the file of
//             an earlier run was kept
// Each file put in place is recorded first in a journal beside the manifest
// (its name and ".journal"), so that a run cut short leaves a folder the
// next one accepts and completes; the journal goes once the new manifest is
// in place. When the files are synced, they are put in place in batches:
// the batch's files synced, their journal lines written and synced, the
// files renamed, the folder synced, so that no power cut leaves a name on a
// file not wholly on the disk, nor a file the journal does not list.
class FolderUpdate {
public:
    // manifestPath: the manifest of the folder (it need not exist yet);
    // destination: the folder's path; tableFolder: the alias's folder of
    // table files; settings, nullText and format: what values are written
    // with (the csv form's values are the same whatever the settings);
    // syncFiles: whether the files are synced (ExportOptions::syncFiles).
    // Opens destination and the manifest's folder once, and locks
    // destination for the whole update (a killed run's lock goes with it);
    // then removes what an earlier run cut short left behind: the user's
    // partial files in destination, the manifest's temporary files beside
    // it. Raises Exception naming the folder, touching nothing, when another
    // run holds its lock, or when other users may write into destination or
    // the manifest's folder and it is not sticky. A folder that cannot be
    // opened is left to the run to report.
    FolderUpdate(std::string manifestPath, const std::string& destination, std::string tableFolder,
                 const FormatSettings& settings, const std::string& nullText, OutputFormat format,
                 bool syncFiles);
    ~FolderUpdate();
    FolderUpdate(const FolderUpdate&) = delete;
    FolderUpdate& operator=(const FolderUpdate&) = delete;

    // In place of the overwrite guard: every "*.txt" ("*.csv" for the csv
    // form) in folder must be a file the manifest (or the journal) lists,
    // as it was written: of its recorded size, modification and change time,
    // or failing that of its recorded size and SHA-256. Raises Exception
    // naming the first file that is not, EInOutError when the manifest, the
    // journal or the folder cannot be read, Exception when the manifest is
    // not one this program writes, or when the manifest, the journal or (in
    // a sticky folder others may write into) a listed file is not a regular
    // file of the user's own, or folder is not the folder locked.
    // The files of the other form that are as the manifest lists them count
    // as earlier files too, which removeUnlisted takes away; any other is
    // left alone.
    void checkFolder(const DestinationFolder& folder);

    // Looks at tableName's table file before it is read. Gives the entry of
    // its file for the new manifest when the file of an earlier run can
    // stay: the table file (identity, size, times) is the one recorded, no
    // log lies beside it, it has not changed in the last two seconds, and
    // the settings are the same. Raises nothing but
    // std::bad_alloc.
    std::optional<ManifestEntry> unchanged(const std::string& tableName);

    // The name a table's new file is written under until it is complete:
    // hidden, never "*.txt".
    static std::string partialName(const std::string& fileName);

    // Puts the complete file partialName(entry.fileName), the file made as
    // made, in place of entry.fileName in folder, after recording it in the
    // journal, and fills entry.more, its source as unchanged(entry.tableName)
    // looked at it; with synced files, with the next batch, which this call
    // may complete (putPendingInPlace). Raises EInOutError naming the file
    // when that fails, Exception naming it when another file took the
    // partial name.
    void putInPlace(const DestinationFolder& folder, ManifestEntry& entry,
                    const FileIdentity& made);

    // Sets the written column of each of entries whose file this run put in
    // place to the file's times after its rename. Raises nothing but
    // std::bad_alloc.
    void stampWritten(std::vector<ManifestEntry>& entries) const;

    // Puts in place the files of the batch not yet complete, as putInPlace
    // does. Raises as putInPlace; the batch is over then.
    void putPendingInPlace();

    // The entry of tableName's earlier file, marked stale, when there is
    // one: its table failed this time.
    std::optional<ManifestEntry> staleEntry(const std::string& tableName);

    // Whether tableName has a file of an earlier run, which staleEntry
    // would keep. Raises nothing but std::bad_alloc.
    bool hasEarlierFile(const std::string& tableName) const { return earlierOf(tableName); }

    // Removes each earlier file that entries no longer list (its table is
    // gone, or has no columns to write now), then, with synced files, syncs
    // the folder. Raises EInOutError when that sync fails, nothing else.
    void removeUnlisted(const DestinationFolder& folder, const std::vector<ManifestEntry>& entries);

    // Removes the journal, once the manifest is in place. Raises nothing.
    void finish() noexcept;

    // The names of the columns after the first five.
    static std::vector<std::string> moreHeader();
    // Whether a manifest line's columns after the first five mark its file
    // stale. Raises nothing.
    static bool isStale(const std::vector<std::string>& more) noexcept;

    // Tables written, skipped as unchanged, kept stale; files removed.
    std::size_t written() const noexcept { return written_; }
    std::size_t skipped() const noexcept { return skipped_; }
    std::size_t removed() const noexcept { return removed_; }
    std::size_t stale() const noexcept { return stale_; }

private:
    // A file of an earlier run, as its manifest line (names escaped) and
    // its name in the folder.
    struct Earlier {
        std::string fileName;
        std::string escapedTableName;
        ManifestEntry entry;
        FileIdentity identity;
    };

    // A file written, awaiting its batch.
    struct Pending {
        ManifestEntry entry;
        FileIdentity made;
        std::string path;
    };

    const Earlier* earlierOf(const std::string& tableName) const;
    void openFolders(const std::string& destination);
    void removeLeftOvers();
    void appendToJournal(const std::string& lines);

    std::string manifestPath_;
    std::string destination_;
    std::string manifestName_;
    std::string journalName_;
    std::string journalPath_;
    // Opened for reading: a descriptor opened O_PATH can be neither locked
    // nor synced.
    int destinationFd_ = -1;
    int manifestFolderFd_ = -1;
    int journalFd_ = -1;
    // Other users may make files in destination: only the user's own are
    // touched.
    bool sharedFolder_ = false;
    std::string tableFolder_;
    // The alias is one database file: its tables share the file's state.
    bool databaseFile_;
    std::string settings_;
    OutputFormat format_;
    bool syncFiles_;
    std::vector<Pending> pending_;
    std::chrono::steady_clock::time_point batchBegan_;
    // Each table file's state as unchanged() took it, before the table was
    // read: tables may be written in any order after.
    std::map<std::string, std::string> sources_;
    std::map<std::string, Earlier> earlier_;
    // The written column of each file put in place, by its name.
    std::map<std::string, std::string> writtenOf_;
    std::size_t written_ = 0;
    std::size_t skipped_ = 0;
    std::size_t removed_ = 0;
    std::size_t stale_ = 0;
};
