#include "ManifestCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "Escaping.h"
#include "Exceptions.h"
#include "FileErrors.h"
#include "OutputFileName.h"
#include "Sha256.h"

namespace {

constexpr std::string_view kHeader = "file\ttable\trows\tbytes\tsha256";
constexpr std::size_t kBlockSize = 64 * 1024;

struct Listed {
    std::string escapedName;
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
    std::string sha256;
};

struct Read {
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
    std::string sha256 = {};
    int error = 0;
};

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string readWhole(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw inOutErrorFromErrno(errno, path);
    std::string text;
    char block[kBlockSize];
    for (;;) {
        const ssize_t count = ::read(file.get(), block, sizeof block);
        if (count == 0) return text;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw inOutErrorFromErrno(errno, path);
        }
        text.append(block, static_cast<std::size_t>(count));
    }
}

// Columns after the first five are allowed: a later manifest may add some.
std::vector<Listed> parseManifest(const std::string& text) {
    std::vector<std::string_view> lines = split(text, '\n');
    if (lines.empty() || !lines.front().starts_with(kHeader) || !lines.back().empty())
        throw Exception("The manifest is not one vorn-export writes");
    lines.pop_back();
    std::vector<Listed> listed;
    for (std::size_t at = 1; at < lines.size(); ++at) {
        const std::vector<std::string_view> columns = split(lines[at], '\t');
        const std::optional<std::uint64_t> records =
            columns.size() >= 5 ? number(columns[2]) : std::nullopt;
        const std::optional<std::uint64_t> bytes =
            columns.size() >= 5 ? number(columns[3]) : std::nullopt;
        if (!records || !bytes || columns[4].size() != 64)
            throw Exception("Line " + std::to_string(at + 1) +
                            " of the manifest is not one vorn-export writes");
        listed.push_back({std::string(columns[0]), *records, *bytes, std::string(columns[4])});
    }
    return listed;
}

// The folder's "*.txt" entries by their escaped names (as the manifest
// writes them) -> their names.
std::map<std::string, std::string> textFilesIn(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) throw inOutErrorFromErrno(errno, folder);
    std::map<std::string, std::string> files;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) throw inOutErrorFromErrno(errno, folder);
            return files;
        }
        if (!isTextFileName(entry->d_name)) continue;
        std::string escaped;
        appendEscaped(escaped, entry->d_name);
        files.emplace(std::move(escaped), entry->d_name);
    }
}

// Record lines end in the only LFs a file holds (a value's line breaks are
// escaped); the header line is not a record.
Read readFile(const std::string& path) {
    Read read;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return {.error = errno};
    Sha256 sha256;
    std::uint64_t lines = 0;
    char block[kBlockSize];
    for (;;) {
        const ssize_t count = ::read(file.get(), block, sizeof block);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return {.error = errno};
        }
        const auto size = static_cast<std::size_t>(count);
        sha256.add(block, size);
        read.bytes += size;
        for (std::size_t at = 0; at < size; ++at) lines += block[at] == '\n';
    }
    read.records = lines > 0 ? lines - 1 : 0;
    read.sha256 = sha256.hexDigest();
    return read;
}

std::string counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

std::string differences(const Listed& listed, const Read& read) {
    if (read.error != 0) return std::string("cannot be read: ") + std::strerror(read.error);
    std::string text;
    const auto add = [&](const std::string& difference) {
        text += text.empty() ? "" : "; ";
        text += difference;
    };
    if (read.bytes != listed.bytes)
        add(counted(read.bytes, " byte", " bytes") + ", the manifest says " +
            std::to_string(listed.bytes));
    if (read.records != listed.records)
        add(counted(read.records, " record", " records") + ", the manifest says " +
            std::to_string(listed.records));
    if (read.sha256 != listed.sha256) add("SHA-256 differs");
    return text;
}

}  // namespace

std::vector<std::string> checkAgainstManifest(const std::string& manifestPath,
                                              const std::string& folder) {
    const std::vector<Listed> listed = parseManifest(readWhole(manifestPath));
    std::map<std::string, std::string> unlisted = textFilesIn(folder);
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::vector<std::string> report;
    for (const Listed& entry : listed) {
        const auto found = unlisted.find(entry.escapedName);
        if (found == unlisted.end()) {
            report.push_back(entry.escapedName + ": missing");
            continue;
        }
        const std::string difference = differences(entry, readFile(prefix + found->second));
        unlisted.erase(found);
        if (!difference.empty()) report.push_back(entry.escapedName + ": " + difference);
    }
    for (const auto& [escapedName, name] : unlisted)
        report.push_back(escapedName + ": not in the manifest");
    return report;
}
