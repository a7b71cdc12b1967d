#include "ground/TableFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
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

// The path of the file open at fd as path names it, links resolved; empty
// when path names another file by now.
std::string realPathOf(const std::string& path, int fd) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    struct stat named {};
    struct stat opened {};
    if (resolved == nullptr || stat(resolved.get(), &named) != 0 || fstat(fd, &opened) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return {};
    return resolved.get();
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
    files.realPath = realPathOf(path, files.file.get());
    if (files.realPath.empty()) return files;
    files.journal = openRegular(files.realPath + "-journal");
    files.log = openRegular(files.realPath + "-wal");
    return files;
}

TableFiles TableFiles::duplicate() const {
    TableFiles copy;
    copy.path = path;
    copy.realPath = realPath;
    copy.openError = openError;
    copy.file = duplicated(file);
    copy.journal = duplicated(journal);
    copy.log = duplicated(log);
    return copy;
}
