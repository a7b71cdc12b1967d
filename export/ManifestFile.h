#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FileIdentity.h"

// One output file of a run as the manifest lists it.
struct ManifestEntry {
    std::string fileName;       // the output file's name, without its folder
    std::string tableName;      // the table written to it
    std::uint64_t records = 0;  // record lines written, the header not counted
    std::uint64_t bytes = 0;    // bytes the system accepted for the file
    std::string sha256;         // of those bytes, 64 lower-case hexadecimal digits
    // The columns --update adds after these (FolderUpdate.h), else none.
    std::vector<std::string> more = {};
};

// True when path may name a manifest: its last element is a name (not empty,
// "." or "..") that does not match "*.txt" in any letter case, so the
// manifest can never replace an output file nor trip the overwrite guard of a
// later run into the same folder. Raises nothing.
bool isUsableManifestPath(std::string_view path) noexcept;

// The manifest's bytes for entries: the header line
// "file\ttable\trows\tbytes\tsha256", then one line per entry in the order
// given, each ending in LF, names escaped (appendManifestName). The names
// in moreHeader, and each entry's more columns, follow the first five, a tab
// before each. Raises nothing but std::bad_alloc.
std::string manifestText(const std::vector<ManifestEntry>& entries,
                         const std::vector<std::string>& moreHeader = {});

// The manifest of a run, made ready before the run so that a place it cannot
// be written to is found before any table is, and put in place only by
// commit: until then a file at its path keeps its content.
class ManifestFile {
public:
    // Opens path's folder (once: the manifest goes into that folder, whatever
    // takes its path meanwhile) and creates a new file in it, under a name of
    // its own (a hidden one, never "*.txt"). Raises EInOutError (FileErrors.h)
    // when it cannot be created, "File access denied" when path is a folder,
    // and code 105 when path is any other object than a regular file (a
    // symbolic link or a device is never replaced).
    // sync: whether commit syncs the manifest and its folder.
    ManifestFile(std::string path, bool sync);
    // Removes the new file unless commit succeeded.
    ~ManifestFile();
    ManifestFile(const ManifestFile&) = delete;
    ManifestFile& operator=(const ManifestFile&) = delete;

    // Writes the header line "file\ttable\trows\tbytes\tsha256", then one line
    // per entry in the order given, each ending in LF, names escaped
    // (appendManifestName); flushes the file to the disk, renames it to path and
    // flushes the folder, so that path holds the manifest after a power cut
    // (without sync, neither flush; with it, a manifest that path already
    // holds byte for byte is left as it is, and nothing is flushed).
    // Raises EInOutError when writing, syncing, closing or renaming fails,
    // Exception when another file took the new file's name; the new file is
    // removed then and path keeps what it held. Call it once. moreHeader as
    // for manifestText.
    void commit(const std::vector<ManifestEntry>& entries,
                const std::vector<std::string>& moreHeader = {});

private:
    void createTemporary();
    // Whether path holds text already, as a regular file.
    bool holdsAlready(const std::string& text) const;

    std::string path_;
    std::string name_;
    std::string temporaryName_;
    int folderFd_ = -1;
    int fd_ = -1;
    FileIdentity identity_;
    bool sync_ = true;
    bool committed_ = false;
};
