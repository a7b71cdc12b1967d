/*
 * Writes a manifest by way of a temporary file in the same folder. The constructor opens the
 * folder and makes that file, commit fills it and renames it over the path, and the destructor
 * removes it if no rename took place. Folder operations go through the one folder descriptor, so
 * they stay in one folder even if its path is changed meanwhile. The identity noted when the file
 * is made guards both the rename and the removal against another file under the same name.
 */
#include "ManifestFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>

#include "Escaping.h"
#include "FileCalls.h"
#include "FileErrors.h"
#include "FolderFiles.h"
#include "OutputFileName.h"

namespace {

// Bounds the tries at a free temporary name; when all are taken, the last EEXIST is raised.
constexpr int kNameAttempts = 100;

std::string_view lastElement(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void appendNumber(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value);
    out.append(text, end.ptr);
}

}  // namespace

std::string manifestText(const std::vector<ManifestEntry>& entries,
                         const std::vector<std::string>& moreHeader) {
    std::string text = "file\ttable\trows\tbytes\tsha256";
    for (const std::string& name : moreHeader) text += '\t' + name;
    text += '\n';
    // The order of the columns is the one parseManifestLines reads back by position.
    for (const ManifestEntry& entry : entries) {
        appendManifestName(text, entry.fileName);
        text += '\t';
        appendManifestName(text, entry.tableName);
        text += '\t';
        appendNumber(text, entry.records);
        text += '\t';
        appendNumber(text, entry.bytes);
        text += '\t';
        text += entry.sha256;
        for (const std::string& column : entry.more) text += '\t' + column;
        text += '\n';
    }
    return text;
}

bool isUsableManifestPath(std::string_view path) noexcept {
    const std::string_view name = lastElement(path);
    // A path ending in "/", such as "out/", has an empty last element and is refused here.
    if (name.empty() || name == "." || name == "..") return false;
    return !isTextFileName(name);
}

ManifestFile::ManifestFile(std::string path, bool sync) : path_(std::move(path)), sync_(sync) {
    name_ = std::string(lastElement(path_));
    // The slash stays with the folder: "out/list.tsv" gives "out/" and "list.tsv". A bare
    // "list.tsv" leaves the folder empty, and "." is opened instead.
    const std::string folder = path_.substr(0, path_.size() - name_.size());
    folderFd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) throw inOutErrorFromErrno(errno);
    try {
        // The destructor does not run for an object whose constructor raises, so the folder's
        // descriptor has to be closed here.
        createTemporary();
    } catch (...) {
        ::close(folderFd_);
        throw;
    }
}

void ManifestFile::createTemporary() {
    struct stat status {};
    // Looks at the link itself, not its target, so that a symbolic link is refused as not a
    // regular file.
    if (::fstatat(folderFd_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(status.st_mode)) throw inOutErrorFromErrno(EISDIR);
        if (!S_ISREG(status.st_mode)) throw inOutErrorNotAFile(path_);
    }
    std::random_device random;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        char tail[16];
        std::snprintf(tail, sizeof tail, ".%08x.tmp", static_cast<unsigned>(random()));
        temporaryName_ = "." + name_ + tail;
        // O_EXCL makes the call fail on a name already taken instead of opening that file. Only
        // that failure leads to another random name; any other error ends the loop and is raised.
        fd_ = ::openat(folderFd_, temporaryName_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            if (::fstat(fd_, &status) == 0) identity_ = fileIdentityOf(status);
            return;
        }
        error = errno;
    }
    throw inOutErrorFromErrno(error);
}

ManifestFile::~ManifestFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && fileIdentityAt(folderFd_, temporaryName_) == identity_)
        ::unlinkat(folderFd_, temporaryName_.c_str(), 0);
    ::close(folderFd_);
}

// Compares sizes first, so that no more than the text's length is read. Whatever keeps the file
// from being opened or read counts as a difference, and the manifest is then written anew.
bool ManifestFile::holdsAlready(const std::string& text) const {
    const int fd =
        ::openat(folderFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<std::size_t>(status.st_size) == text.size();
    std::string held(same ? text.size() : 0, '\0');
    for (std::size_t at = 0; same && at < held.size();) {
        const ssize_t count = ::read(fd, held.data() + at, held.size() - at);
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 means the file got shorter since its size was taken, which ends the loop as
        // a difference.
        same = count > 0;
        at += same ? static_cast<std::size_t>(count) : 0;
    }
    ::close(fd);
    return same && held == text;
}

void ManifestFile::commit(const std::vector<ManifestEntry>& entries,
                          const std::vector<std::string>& moreHeader) {
    const std::string text = manifestText(entries, moreHeader);
    // An update that changed nothing makes no sync at all.
    if (sync_ && holdsAlready(text)) return;
    if (const int error = writeWhole(::write, fd_, text); error != 0)
        throw inOutErrorFromErrno(error);
    // Synced before the rename, so that after a crash path holds either its
    // earlier content or the whole manifest, never an empty file.
    if (sync_ && ::fsync(fd_) != 0) throw inOutErrorFromErrno(errno);
    // Closed before the rename, so that an error reported only at closing still leaves the path's
    // earlier content in place. The descriptor is forgotten before the result is looked at, else
    // the destructor would close it a second time.
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) throw inOutErrorFromErrno(errno);
    renameMadeFile(folderFd_, temporaryName_, name_, identity_, path_);
    // Set before the folder's sync: the temporary name is gone by now, even if that sync raises.
    committed_ = true;
    if (sync_) syncFolder(folderFd_, path_);
}
