#include "FolderUpdate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string_view>

#include "DestinationFolder.h"
#include "Escaping.h"
#include "Exceptions.h"
#include "FileCalls.h"
#include "FileErrors.h"
#include "FolderFiles.h"
#include "MadeFilesSync.h"
#include "ManifestLines.h"
#include "OutputFileName.h"
#include "Sha256.h"
#include "TextFilesIn.h"

namespace {

constexpr std::string_view kPartialSuffix = ".vorn-partial";
constexpr const char* kComplete = "complete";
constexpr const char* kStale = "stale";
// A batch of files to put in place is complete at this many files, or once
// its first file has waited this long: a run cut short loses at most one
// batch of work.
constexpr std::size_t kBatchFiles = 1024;
constexpr auto kBatchAge = std::chrono::seconds(5);
enum MoreColumn : std::size_t { kWritten, kSource, kSettings, kState, kMoreColumns };

// Longer than the tick of any file system's times (FAT's is two seconds),
// as long as the table reader's read-ahead waits for a table to settle.
constexpr std::int64_t kSettledNs = 2'000'000'000;

struct FreeDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::string escaped(std::string_view text) {
    std::string out;
    appendManifestName(out, text);
    return out;
}

// The fraction is padded to nine digits, so 12 s and 5 ns give "12.000000005". These texts are
// compared for equality, so a change of format makes recorded times stop matching.
std::string nanoseconds(const timespec& time) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(time.tv_sec),
                  static_cast<long>(time.tv_nsec));
    return text;
}

// The quick test's times of a file: an edit in place with its modification
// time set back still moves its change time.
std::string writtenTimes(const struct stat& status) {
    return nanoseconds(status.st_mtim) + ":" + nanoseconds(status.st_ctim);
}

std::int64_t nanosecondsOf(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A writer can set a file's modification time back, never its change time;
// the identity tells a file put in the old one's place. The file is the one
// a link leads to, as the engine opens it, and its log lies beside that
// file, not beside the link.
std::string sourceState(const std::string& path) {
    const std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
    struct stat status {};
    if (!real || ::stat(real.get(), &status) != 0) return "-";
    const std::string file = real.get();
    std::string state = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
                        std::to_string(status.st_size) + ":" + nanoseconds(status.st_mtim) + ":" +
                        nanoseconds(status.st_ctim);
    struct stat log {};
    if (::stat((file + "-wal").c_str(), &log) == 0 ||
        ::stat((file + "-journal").c_str(), &log) == 0)
        state += "+log";
    // A change within the same tick of the times as the read would leave
    // them as recorded: a file changed this lately is read again next time.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (nanosecondsOf(now) -
            std::max(nanosecondsOf(status.st_mtim), nanosecondsOf(status.st_ctim)) <
        kSettledNs)
        state += "+unsettled";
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

// "/a/m" gives "/a", "/m" gives "/", and a bare "m" gives ".", so the result can always be opened
// as a folder.
std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastElement(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ManifestFile's temporary names: "." NAME "." eight hexadecimal digits ".tmp".
bool isTemporaryOf(std::string_view name, const std::string& manifestName) {
    const std::string start = "." + manifestName + ".";
    if (!name.starts_with(start) || !name.ends_with(".tmp")) return false;
    // Start and ending may share a dot: for manifest "tmp", the name ".tmp.tmp" makes the count
    // wrap around, substr then stops at the end with "tmp", and the length test rejects it.
    const std::string_view middle = name.substr(start.size(), name.size() - start.size() - 4);
    return middle.size() == 8 && middle.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The manifest's lines, then those of the journal open at journalFd (-1:
// none), in the order they were written; a journal line cut short by an
// interruption is left out.
std::vector<ManifestLine> earlierLines(int folderFd, const std::string& manifestName,
                                       const std::string& manifestPath, int journalFd,
                                       const std::string& journalPath) {
    std::vector<ManifestLine> lines;
    if (const int fd = openRegularAt(folderFd, manifestName, O_RDONLY, 0, manifestPath, true);
        fd >= 0) {
        std::string manifest;
        try {
            manifest = readAllBounded(fd, kManifestLimit, manifestPath);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        lines = parseManifestLines(manifest);
    }
    if (journalFd >= 0) {
        std::string journal = readAllBounded(journalFd, kManifestLimit, journalPath);
        journal.erase(journal.rfind('\n') == std::string::npos ? 0 : journal.rfind('\n') + 1);
        for (ManifestLine& line : parseManifestLines(manifestText({}) + journal))
            lines.push_back(std::move(line));
    }
    return lines;
}

// Leaves tableName empty, since the line holds only its escaped form; unchanged and staleEntry
// fill it in.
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
    // A file accepted by its SHA-256 can carry another time than the one recorded. Taking the
    // present time lets the next run match it without reading it.
    entry.more[kWritten] = written;
    return entry;
}

Exception notUpdated(const std::string& folder, const std::string& why) {
    return Exception("Folder " + folder + " " + why + " - it is not updated");
}

}  // namespace

FolderUpdate::FolderUpdate(std::string manifestPath, const std::string& destination,
                           std::string tableFolder, const FormatSettings& settings,
                           const std::string& nullText, OutputFormat format, bool syncFiles)
    : manifestPath_(std::move(manifestPath)),
      destination_(destination),
      manifestName_(lastElement(manifestPath_)),
      journalName_(manifestName_ + ".journal"),
      journalPath_(manifestPath_ + ".journal"),
      tableFolder_(std::move(tableFolder)),
      databaseFile_(isRegularFile(tableFolder_)),
      settings_(settingsDigest(settings, nullText, format)),
      format_(format),
      syncFiles_(syncFiles) {
    try {
        openFolders(destination);
    } catch (...) {
        ::close(destinationFd_);
        ::close(manifestFolderFd_);
        throw;
    }
    removeLeftOvers();
}

FolderUpdate::~FolderUpdate() {
    for (const int fd : {journalFd_, manifestFolderFd_, destinationFd_})
        if (fd >= 0) ::close(fd);
}

void FolderUpdate::openFolders(const std::string& destination) {
    destinationFd_ = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    manifestFolderFd_ = ::open(folderOf(manifestPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (destinationFd_ >= 0 && ::flock(destinationFd_, LOCK_EX | LOCK_NB) != 0)
        throw notUpdated(destination, errno == EWOULDBLOCK
                                          ? "is being updated by another run of vorn-export"
                                          : "cannot be locked: " + std::string(strerror(errno)));
    for (const auto& [fd, folder] : {std::pair{destinationFd_, destination},
                                     std::pair{manifestFolderFd_, folderOf(manifestPath_)}}) {
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) continue;
        switch (folderSharing(status)) {
            case FolderSharing::Open:
                throw notUpdated(folder, "may be written into by other users and is not sticky");
            case FolderSharing::Sticky:
                sharedFolder_ = true;
                break;
            case FolderSharing::Private:
                break;
        }
    }
}

// Only regular files of the user's own go: in a sticky folder another's
// file may carry any name.
void FolderUpdate::removeLeftOvers() {
    const auto removeFrom = [](int folderFd, auto&& leftOver) {
        if (folderFd < 0) return;
        const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) return;
        const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing));
        if (!dir) {
            ::close(listing);
            return;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            struct stat status {};
            if (leftOver(std::string_view(entry->d_name)) &&
                ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
                ::unlinkat(folderFd, entry->d_name, 0);
        }
    };
    removeFrom(destinationFd_, [](std::string_view name) {
        return name.starts_with('.') && name.ends_with(kPartialSuffix);
    });
    removeFrom(manifestFolderFd_,
               [&](std::string_view name) { return isTemporaryOf(name, manifestName_); });
}

std::vector<std::string> FolderUpdate::moreHeader() {
    return {"written", "source", "settings", "state"};
}

void FolderUpdate::stampWritten(std::vector<ManifestEntry>& entries) const {
    for (ManifestEntry& entry : entries)
        if (const auto found = writtenOf_.find(entry.fileName);
            found != writtenOf_.end() && entry.more.size() == kMoreColumns)
            entry.more[kWritten] = found->second;
}

bool FolderUpdate::isStale(const std::vector<std::string>& more) noexcept {
    return more.size() == kMoreColumns && more[kState] == kStale;
}

std::string FolderUpdate::partialName(const std::string& fileName) {
    return "." + fileName + std::string(kPartialSuffix);
}

void FolderUpdate::checkFolder(const DestinationFolder& folder) {
    struct stat locked {};
    if (destinationFd_ < 0 || ::fstat(destinationFd_, &locked) != 0 ||
        fileIdentityAt(folder.descriptor(), ".") != fileIdentityOf(locked))
        throw notUpdated(folder.path(), "was replaced since the run began");
    if (manifestFolderFd_ < 0) throw inOutErrorFromErrno(ENOENT, manifestPath_);
    // Each must be a regular file of the user's own: another's could make
    // the run remove or keep any file it lists. The journal stays open, to
    // be added to and removed.
    if (journalFd_ >= 0) ::close(journalFd_);
    journalFd_ =
        openRegularAt(manifestFolderFd_, journalName_, O_RDWR | O_APPEND, 0, journalPath_, true);
    std::map<std::string, std::vector<ManifestLine>> listed;
    for (ManifestLine& line :
         earlierLines(manifestFolderFd_, manifestName_, manifestPath_, journalFd_, journalPath_))
        listed[line.escapedFileName].push_back(std::move(line));
    const OutputFormat other =
        format_ == OutputFormat::Csv ? OutputFormat::TabbedText : OutputFormat::Csv;
    std::map<std::string, std::string> files = textFilesIn(destinationFd_, folder.path(), format_);
    files.merge(textFilesIn(destinationFd_, folder.path(), other));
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
            ::fstatat(destinationFd_, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode);
        if (regular && sharedFolder_ && status.st_uid != ::geteuid())
            throw Exception("File " + fileName +
                            " in the folder is not your own - it is not overwritten");
        const std::string written = writtenTimes(status);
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
            const FileFigures figures = figuresOf(destinationFd_, fileName);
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
                                 entryOf(*same, fileName, written), fileIdentityOf(status)};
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
    const std::string& source = sources_[tableName] =
        sourceState(databaseFile_ ? tableFolder_ : tableFolder_ + "/" + tableName);
    const Earlier* earlier = earlierOf(tableName);
    // "+log", "+unsettled": the file may hold what its times do not show.
    if (earlier == nullptr || source == "-" || source.find('+') != std::string::npos)
        return std::nullopt;
    const std::vector<std::string>& more = earlier->entry.more;
    if (more[kSource] != source || more[kSettings] != settings_ || more[kState] != kComplete)
        return std::nullopt;
    ++skipped_;
    ManifestEntry entry = earlier->entry;
    entry.tableName = tableName;
    return entry;
}

void FolderUpdate::putInPlace(const DestinationFolder& folder, ManifestEntry& entry,
                              const FileIdentity& made) {
    const std::string partial = partialName(entry.fileName);
    const std::string path = folder.path() + entry.fileName;
    // Synced with its batch: a sync per file would make a first run many
    // times slower.
    struct stat status {};
    if (::fstatat(destinationFd_, partial.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw inOutErrorFromErrno(errno, path);
    // The file is closed by now, so its inode may have gone to a file put
    // at its name: one of another size is surely not the file written.
    if (static_cast<std::uint64_t>(status.st_size) != entry.bytes) throw fileReplaced(path);
    // Its times change once more as it is renamed; stampWritten takes them
    // then.
    entry.more = {writtenTimes(status), sources_[entry.tableName], settings_, kComplete};
    if (pending_.empty()) batchBegan_ = std::chrono::steady_clock::now();
    pending_.push_back({.entry = entry, .made = made, .path = path});
    ++written_;
    if (!syncFiles_ || pending_.size() >= kBatchFiles ||
        std::chrono::steady_clock::now() - batchBegan_ >= kBatchAge)
        putPendingInPlace();
}

void FolderUpdate::putPendingInPlace() {
    const std::vector<Pending> batch = std::move(pending_);
    pending_.clear();
    if (batch.empty()) return;
    if (syncFiles_) {
        std::vector<MadeFileToSync> files;
        files.reserve(batch.size());
        for (const Pending& file : batch)
            files.push_back(
                {.name = partialName(file.entry.fileName), .made = file.made, .path = file.path});
        syncMadeFiles(destinationFd_, files);
    }
    std::string lines;
    for (const Pending& file : batch) {
        const std::string text = manifestText({file.entry});
        lines += text.substr(text.find('\n') + 1);
    }
    appendToJournal(lines);
    if (syncFiles_ && ::fsync(journalFd_) != 0) throw inOutErrorFromErrno(errno, journalPath_);
    for (const Pending& file : batch) {
        renameMadeFile(destinationFd_, partialName(file.entry.fileName), file.entry.fileName,
                       file.made, file.path);
        struct stat status {};
        if (::fstatat(destinationFd_, file.entry.fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
            0)
            writtenOf_[file.entry.fileName] = writtenTimes(status);
    }
    if (syncFiles_) syncFolder(destinationFd_, destination_);
}

void FolderUpdate::appendToJournal(const std::string& lines) {
    if (journalFd_ < 0)
        journalFd_ = openRegularAt(manifestFolderFd_, journalName_, O_WRONLY | O_APPEND | O_CREAT,
                                   0666, journalPath_, true);
    if (const int error = writeWhole(::write, journalFd_, lines); error != 0)
        throw inOutErrorFromErrno(error, journalPath_);
}

std::optional<ManifestEntry> FolderUpdate::staleEntry(const std::string& tableName) {
    const Earlier* earlier = earlierOf(tableName);
    if (earlier == nullptr) return std::nullopt;
    ++stale_;
    ManifestEntry entry = earlier->entry;
    entry.tableName = tableName;
    // Source and settings stay those of the kept file, so the entry still describes what is on
    // disk.
    entry.more[kState] = kStale;
    return entry;
}

void FolderUpdate::removeUnlisted(const DestinationFolder& /*folder*/,
                                  const std::vector<ManifestEntry>& entries) {
    std::set<std::string> listed;
    for (const ManifestEntry& entry : entries) listed.insert(escaped(entry.fileName));
    for (const auto& [escapedName, earlier] : earlier_)
        if (!listed.contains(escapedName) &&
            fileIdentityAt(destinationFd_, earlier.fileName) == earlier.identity &&
            ::unlinkat(destinationFd_, earlier.fileName.c_str(), 0) == 0)
            ++removed_;
    // Else a power cut could bring a removed file back, which the manifest
    // would not list.
    if (syncFiles_ && removed_ > 0) syncFolder(destinationFd_, destination_);
}

void FolderUpdate::finish() noexcept {
    struct stat journal {};
    if (journalFd_ >= 0 && ::fstat(journalFd_, &journal) == 0 &&
        fileIdentityAt(manifestFolderFd_, journalName_) == fileIdentityOf(journal) &&
        ::unlinkat(manifestFolderFd_, journalName_.c_str(), 0) == 0 && syncFiles_) {
        // A journal a power cut brings back would do no harm, only linger.
        try {
            syncFolder(manifestFolderFd_, journalPath_);
        } catch (...) {
        }
    }
}
