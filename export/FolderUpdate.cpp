#include "FolderUpdate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string_view>

#include "DestinationFolder.h"
#include "Escaping.h"
#include "Exceptions.h"
#include "FileCalls.h"
#include "FileErrors.h"
#include "ManifestLines.h"
#include "OutputFileName.h"
#include "Sha256.h"
#include "TextFilesIn.h"

namespace {

constexpr std::string_view kPartialSuffix = ".vorn-partial";
constexpr const char* kComplete = "complete";
constexpr const char* kStale = "stale";
enum MoreColumn : std::size_t { kWritten, kSource, kSettings, kState, kMoreColumns };

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::string escaped(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

std::string nanoseconds(const timespec& time) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec),
                  static_cast<long>(time.tv_nsec));
    return text;
}

// A writer can set a file's modification time back, never its change time;
// the identity tells a file put in the old one's place.
std::string sourceState(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "-";
    std::string state = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
                        std::to_string(status.st_size) + ":" + nanoseconds(status.st_mtim) + ":" +
                        nanoseconds(status.st_ctim);
    struct stat log {};
    if (::stat((path + "-wal").c_str(), &log) == 0 ||
        ::stat((path + "-journal").c_str(), &log) == 0)
        state += "+log";
    return state;
}

std::string settingsDigest(const FormatSettings& settings, const std::string& nullText,
                           OutputFormat format) {
    Sha256 digest;
    const auto add = [&](const std::string& text) { digest.add(text.c_str(), text.size() + 1); };
    if (format == OutputFormat::Csv) {
        // No regional setting changes a byte of it; the tab-separated
        // form's digests stay as they were.
        add("csv");
        add(nullText);
        return digest.hexDigest().substr(0, 16);
    }
    for (const std::string* text :
         {&settings.decimalSeparator, &settings.dateSeparator, &settings.timeSeparator,
          &settings.shortDateFormat, &settings.longTimeFormat, &settings.timeAMString,
          &settings.timePMString, &nullText})
        add(*text);
    for (const std::string& name : settings.shortMonthNames) add(name);
    for (const std::string& name : settings.longMonthNames) add(name);
    for (const std::string& name : settings.shortDayNames) add(name);
    for (const std::string& name : settings.longDayNames) add(name);
    add(settings.dateTimeAlwaysWithTime ? "1" : "0");
    return digest.hexDigest().substr(0, 16);
}

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastElement(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the entries of folder whose names leftOver accepts. Raises nothing.
template <typename Accept>
void removeLeftOvers(const std::string& folder, Accept&& leftOver) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return;
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir.get()))
        if (leftOver(std::string_view(entry->d_name))) ::unlink((prefix + entry->d_name).c_str());
}

// ManifestFile's temporary names: "." NAME "." eight hexadecimal digits ".tmp".
bool isTemporaryOf(std::string_view name, const std::string& manifestName) {
    const std::string start = "." + manifestName + ".";
    if (!name.starts_with(start) || !name.ends_with(".tmp")) return false;
    const std::string_view middle = name.substr(start.size(), name.size() - start.size() - 4);
    return middle.size() == 8 && middle.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The manifest's lines, then the journal's, in the order they were written;
// a journal line cut short by an interruption is left out.
std::vector<ManifestLine> earlierLines(const std::string& manifestPath,
                                       const std::string& journalPath) {
    std::vector<ManifestLine> lines;
    const auto readIfThere = [](const std::string& path) -> std::optional<std::string> {
        try {
            return readWholeFile(path);
        } catch (const EInOutError& error) {
            if (error.SystemError() == ENOENT) return std::nullopt;
            throw;
        }
    };
    if (const std::optional<std::string> manifest = readIfThere(manifestPath))
        lines = parseManifestLines(*manifest);
    if (std::optional<std::string> journal = readIfThere(journalPath)) {
        journal->erase(journal->rfind('\n') == std::string::npos ? 0 : journal->rfind('\n') + 1);
        for (ManifestLine& line : parseManifestLines(manifestText({}) + *journal))
            lines.push_back(std::move(line));
    }
    return lines;
}

ManifestEntry entryOf(const ManifestLine& line, const std::string& fileName,
                      const std::string& written) {
    ManifestEntry entry{.fileName = fileName,
                        .tableName = {},
                        .records = line.records,
                        .bytes = line.bytes,
                        .sha256 = line.sha256,
                        .more = line.more};
    // A manifest written without --update records nothing of the table.
    if (entry.more.size() != kMoreColumns) entry.more = {written, "-", "-", kComplete};
    entry.more[kWritten] = written;
    return entry;
}

void appendLine(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throw inOutErrorFromErrno(errno, path);
    int error = writeWhole(::write, fd, line);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) throw inOutErrorFromErrno(error, path);
}

}  // namespace

FolderUpdate::FolderUpdate(std::string manifestPath, const std::string& destination,
                           std::string tableFolder, const FormatSettings& settings,
                           const std::string& nullText, OutputFormat format)
    : manifestPath_(std::move(manifestPath)),
      journalPath_(manifestPath_ + ".journal"),
      tableFolder_(std::move(tableFolder)),
      settings_(settingsDigest(settings, nullText, format)),
      format_(format) {
    removeLeftOvers(destination, [](std::string_view name) {
        return name.starts_with('.') && name.ends_with(kPartialSuffix);
    });
    const std::string manifestName = lastElement(manifestPath_);
    removeLeftOvers(folderOf(manifestPath_),
                    [&](std::string_view name) { return isTemporaryOf(name, manifestName); });
}

std::vector<std::string> FolderUpdate::moreHeader() {
    return {"written", "source", "settings", "state"};
}

std::string FolderUpdate::partialName(const std::string& fileName) {
    return "." + fileName + std::string(kPartialSuffix);
}

void FolderUpdate::checkFolder(const DestinationFolder& folder) {
    std::map<std::string, std::vector<ManifestLine>> listed;
    for (ManifestLine& line : earlierLines(manifestPath_, journalPath_))
        listed[line.escapedFileName].push_back(std::move(line));
    const OutputFormat other =
        format_ == OutputFormat::Csv ? OutputFormat::TabbedText : OutputFormat::Csv;
    std::map<std::string, std::string> files = textFilesIn(folder.path(), format_);
    files.merge(textFilesIn(folder.path(), other));
    for (const auto& [escapedName, fileName] : files) {
        const bool ours = isOutputFileName(fileName, format_);
        const auto found = listed.find(escapedName);
        if (found == listed.end() && !ours) continue;
        if (found == listed.end())
            throw Exception("File " + fileName +
                            " in the folder is not one the manifest lists - it is not "
                            "overwritten");
        struct stat status {};
        const bool regular =
            ::fstatat(folder.descriptor(), fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode);
        const std::string written = nanoseconds(status.st_mtim);
        const ManifestLine* same = nullptr;
        // The latest line first: the journal's, of a run cut short, before
        // the manifest's.
        for (auto line = found->second.rbegin(); regular && line != found->second.rend(); ++line)
            if (line->bytes == static_cast<std::uint64_t>(status.st_size) &&
                line->more.size() == kMoreColumns && line->more[kWritten] == written) {
                same = &*line;
                break;
            }
        if (regular && same == nullptr) {
            const FileFigures figures = figuresOf(folder.path() + fileName);
            for (auto line = found->second.rbegin(); line != found->second.rend(); ++line)
                if (figures.error == 0 && line->bytes == figures.bytes &&
                    line->sha256 == figures.sha256) {
                    same = &*line;
                    break;
                }
        }
        if (same == nullptr && !ours) continue;
        if (same == nullptr)
            throw Exception("File " + fileName +
                            " in the folder was changed since the manifest was written - it is "
                            "not overwritten");
        earlier_[escapedName] = {fileName, same->escapedTableName,
                                 entryOf(*same, fileName, written)};
    }
}

const FolderUpdate::Earlier* FolderUpdate::earlierOf(const std::string& tableName) const {
    const auto found = earlier_.find(escaped(outputFileName(tableName, format_)));
    if (found == earlier_.end() || found->second.escapedTableName != escaped(tableName))
        return nullptr;
    return &found->second;
}

std::optional<ManifestEntry> FolderUpdate::unchanged(const std::string& tableName) {
    // The tables of an alias that is one database file share its state:
    // each is unchanged while the file is, and written again once it changed.
    struct stat status {};
    const bool oneFile = ::stat(tableFolder_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    const std::string& source = sources_[tableName] =
        sourceState(oneFile ? tableFolder_ : tableFolder_ + "/" + tableName);
    const Earlier* earlier = earlierOf(tableName);
    if (earlier == nullptr || source == "-" || source.ends_with("+log")) return std::nullopt;
    const std::vector<std::string>& more = earlier->entry.more;
    if (more[kSource] != source || more[kSettings] != settings_ || more[kState] != kComplete)
        return std::nullopt;
    ++skipped_;
    ManifestEntry entry = earlier->entry;
    entry.tableName = tableName;
    return entry;
}

void FolderUpdate::putInPlace(const DestinationFolder& folder, ManifestEntry& entry) {
    const std::string partial = partialName(entry.fileName);
    const std::string path = folder.path() + entry.fileName;
    // No sync here: what the system accepted outlives the program, however
    // it ends, and a sync per file would make a first run many times slower.
    struct stat status {};
    if (::fstatat(folder.descriptor(), partial.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw inOutErrorFromErrno(errno, path);
    entry.more = {nanoseconds(status.st_mtim), sources_[entry.tableName], settings_, kComplete};
    const std::string text = manifestText({entry});
    appendLine(journalPath_, text.substr(text.find('\n') + 1));
    if (::renameat(folder.descriptor(), partial.c_str(), folder.descriptor(),
                   entry.fileName.c_str()) != 0)
        throw inOutErrorFromErrno(errno, path);
    ++written_;
}

std::optional<ManifestEntry> FolderUpdate::staleEntry(const std::string& tableName) {
    const Earlier* earlier = earlierOf(tableName);
    if (earlier == nullptr) return std::nullopt;
    ++stale_;
    ManifestEntry entry = earlier->entry;
    entry.tableName = tableName;
    entry.more[kState] = kStale;
    return entry;
}

void FolderUpdate::removeUnlisted(const DestinationFolder& folder,
                                  const std::vector<ManifestEntry>& entries) {
    std::set<std::string> listed;
    for (const ManifestEntry& entry : entries) listed.insert(escaped(entry.fileName));
    for (const auto& [escapedName, earlier] : earlier_)
        if (!listed.contains(escapedName) &&
            ::unlinkat(folder.descriptor(), earlier.fileName.c_str(), 0) == 0)
            ++removed_;
}

void FolderUpdate::finish() noexcept {
    ::unlink(journalPath_.c_str());
}
