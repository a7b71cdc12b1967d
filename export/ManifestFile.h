#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One output file of a run as the manifest lists it.
struct ManifestEntry {
    std::string fileName;       // the output file's name, without its folder
    std::string tableName;      // the table written to it
    std::uint64_t records = 0;  // record lines written, the header not counted
    std::uint64_t bytes = 0;    // bytes the system accepted for the file
    std::string sha256;         // of those bytes, 64 lower-case hexadecimal digits
};

// True when path may name a manifest: its last element is a name (not empty,
// "." or "..") that does not match "*.txt" in any letter case, so the
// manifest can never replace an output file nor trip the overwrite guard of a
// later run into the same folder. Raises nothing.
bool isUsableManifestPath(std::string_view path) noexcept;

// Writes the manifest of entries to path: the header line
// "file\ttable\trows\tbytes\tsha256", then one line per entry in the order
// given, each line ending in LF; names are escaped as in the output files.
// The text goes to a new file beside path, is flushed to the disk and then
// renamed over path, so path holds either its earlier content or the whole
// manifest. Raises EInOutError (FileErrors.h) when creating, writing,
// syncing, closing or renaming fails; the new file is removed then.
void writeManifestFile(const std::string& path, const std::vector<ManifestEntry>& entries);
