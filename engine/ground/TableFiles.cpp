#include "ground/TableFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The regular file at path, open read-only, or none.
UniqueFd openRegular(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), kReadFlags));
    struct stat info {};
    if (fd.get() >= 0 && (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) fd.reset();
    return fd;
}

bool isSameFile(const struct stat& one, const struct stat& other) noexcept {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The path of the file opened as path, links resolved; empty when path
// names another file by now.
std::string resolvedPathOf(const std::string& path, const struct stat& opened) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    struct stat named {};
    if (resolved == nullptr || stat(resolved.get(), &named) != 0 || !isSameFile(named, opened))
        return {};
    return resolved.get();
}

// A folder as named and with its links resolved, the last one this thread
// resolved: the tables of an export lie in one folder, which is then
// resolved once, not once for each of them.
struct ResolvedFolder {
    std::string named;
    std::string resolved;
};
thread_local ResolvedFolder lastFolder;

// Where the file opened as path lies (see TableFiles::realPath): its name
// in its folder, links resolved, when that names the opened file itself
// and not a link to it; else every link of path resolved. Empty when path
// names another file by now.
std::string realPathOf(const std::string& path, const struct stat& opened) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return resolvedPathOf(path, opened);
    const std::string_view folder(path.data(), slash);
    if (lastFolder.named != folder) {
        std::unique_ptr<char, decltype(&free)> resolved(
            realpath(std::string(folder).c_str(), nullptr), &free);
        lastFolder = {std::string(folder), resolved ? resolved.get() : ""};
    }
    if (lastFolder.resolved.empty() || lastFolder.resolved == "/")
        return resolvedPathOf(path, opened);
    std::string inFolder = lastFolder.resolved + path.substr(slash);
    struct stat named {};
    if (lstat(inFolder.c_str(), &named) == 0 && S_ISREG(named.st_mode) && isSameFile(named, opened))
        return inFolder;
    return resolvedPathOf(path, opened);
}

UniqueFd duplicated(const UniqueFd& fd) {
    if (fd.get() < 0) return UniqueFd();
    UniqueFd copy(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (copy.get() < 0) throw std::system_error(errno, std::generic_category());
    return copy;
}

}  // namespace

TableFiles TableFiles::open(const std::string& path) {
    TableFiles files;
    files.path = path;
    files.file = UniqueFd(::open(path.c_str(), kReadFlags));
    if (files.file.get() < 0) {
        files.openError = errno;
        return files;
    }
    struct stat opened {};
    if (fstat(files.file.get(), &opened) != 0) return files;
    files.stamp = stampOf(opened);
    files.realPath = realPathOf(path, opened);
    if (files.realPath.empty()) return files;
    files.journal = openRegular(files.realPath + "-journal");
    files.log = openRegular(files.realPath + "-wal");
    return files;
}

TableFiles TableFiles::duplicate() const {
    TableFiles copy;
    copy.path = path;
    copy.table = table;
    copy.realPath = realPath;
    copy.openError = openError;
    copy.stamp = stamp;
    copy.file = duplicated(file);
    copy.journal = duplicated(journal);
    copy.log = duplicated(log);
    return copy;
}
