/*
 * Reads a manifest back into its lines. readWholeFile takes in the text within a size limit, and
 * parseManifestLines splits it at line ends and tabs, checks each line's shape and copies the
 * columns out. Names stay escaped, and columns beyond the first five are kept as they stand. A
 * single malformed line refuses the whole manifest.
 */
#include "ManifestLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "Exceptions.h"
#include "FileErrors.h"
#include "FolderFiles.h"

namespace {

constexpr std::string_view kHeader = "file\ttable\trows\tbytes\tsha256";

// Gives one part more than there are separators, so the result is never empty: "a\tb\t" gives "a",
// "b" and "", and empty text gives one empty part. The parts point into text and must not outlive
// it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The whole text must be digits that fit 64 bits: "", "12x" and "-1" all give nullopt, as does a
// value too large.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<ManifestLine> parseManifestLines(const std::string& text) {
    std::vector<std::string_view> lines = split(text, '\n');
    // Only the start of the header is compared, so one with more columns after the first five
    // passes. The last part is empty exactly when the text ends in LF; empty text fails on the
    // header.
    if (!lines.front().starts_with(kHeader) || !lines.back().empty())
        throw Exception("The manifest is not one vorn-export writes");
    // Drops the empty part after the final LF, which is no line.
    lines.pop_back();
    std::vector<ManifestLine> parsed;
    for (std::size_t at = 1; at < lines.size(); ++at) {
        const std::vector<std::string_view> columns = split(lines[at], '\t');
        const std::optional<std::uint64_t> records =
            columns.size() >= 5 ? number(columns[2]) : std::nullopt;
        const std::optional<std::uint64_t> bytes =
            columns.size() >= 5 ? number(columns[3]) : std::nullopt;
        // The order matters: a line with fewer than five columns has no records value, which ends
        // the test before columns[0] or columns[4] is touched.
        if (!records || !bytes || columns[0].empty() || columns[4].size() != 64)
            throw Exception("Line " + std::to_string(at + 1) +
                            " of the manifest is not one vorn-export writes");
        ManifestLine line{.escapedFileName = std::string(columns[0]),
                          .escapedTableName = std::string(columns[1]),
                          .records = *records,
                          .bytes = *bytes,
                          .sha256 = std::string(columns[4])};
        for (std::size_t column = 5; column < columns.size(); ++column)
            line.more.emplace_back(columns[column]);
        parsed.push_back(std::move(line));
    }
    return parsed;
}

std::string readWholeFile(const std::string& path) {
    // A link the user named is followed: reading it changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw inOutErrorFromErrno(errno, path);
    struct stat status {};
    // Judged on the open descriptor, so the object checked is the very one read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Exception("File " + path + " is not a regular file - it is not read");
    }
    try {
        std::string text = readAllBounded(fd, kManifestLimit, path);
        ::close(fd);
        return text;
    } catch (...) {
        ::close(fd);
        throw;
    }
}
