#pragma once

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

// The whole content of the file at path. Raises EInOutError naming path when
// it cannot be read.
std::string readWholeFile(const std::string& path);
