#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One line of a manifest as it stands in the file: names still escaped.
struct ManifestLine {
    std::string escapedFileName;
    std::string escapedTableName;
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
    std::string sha256;
    // The columns after the first five, as written (--update adds some).
    std::vector<std::string> more = {};
};

// The lines of a manifest's text (ManifestFile.h), the header left out.
// Raises Exception when text does not begin with the header line, does not
// end in LF, or holds a line without a name, a record count, a size and a
// SHA-256 of 64 digits.
std::vector<ManifestLine> parseManifestLines(const std::string& text);

// The most a manifest or its journal may hold: far beyond what a folder of a
// hundred thousand tables writes, and short of what exhausts the memory.
constexpr std::size_t kManifestLimit = std::size_t{64} << 20;

// The whole content of the manifest at path, which must be a regular file
// (a FIFO is never waited on) of at most kManifestLimit bytes. Raises
// EInOutError naming path when it cannot be read, Exception naming it
// otherwise (FolderFiles.h).
std::string readWholeFile(const std::string& path);
