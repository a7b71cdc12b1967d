/*
 * Reaches files through an open folder descriptor and turns failed opens, reads, renames and syncs
 * into exceptions naming the caller's path. The identity recorded when a file was made ties the
 * steps together: syncMadeFile and renameMadeFile both compare it with what the name reaches now.
 * For a file to survive a power cut, its bytes are synced first, then it is renamed, then its
 * folder is synced.
 */
#include "FolderFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Exceptions.h"
#include "FileErrors.h"

namespace {

Exception notOwnRegular(const std::string& path) {
    return Exception("File " + path + " is not a regular file of your own - it is not used");
}

// Syncs the file or folder open at fd (-1: its open failed, errno says
// why), and closes it. Raises EInOutError naming path.
void syncAndClose(int fd, const std::string& path) {
    if (fd < 0) throw inOutErrorFromErrno(errno, path);
    const int result = ::fsync(fd);
    // Saved before the close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) throw inOutErrorFromErrno(error, path);
}

}  // namespace

int openRegularAt(int folderFd, const std::string& name, int flags, mode_t mode,
                  const std::string& path, bool mustBeOwn) {
    // O_NONBLOCK: a FIFO at the name is opened at once, to be refused below.
    const int fd =
        ::openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ENOENT && (flags & O_CREAT) == 0) return -1;
        // O_NOFOLLOW gives ELOOP for a symbolic link, a socket gives ENXIO, and a folder opened
        // for writing gives EISDIR.
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR) throw notOwnRegular(path);
        throw inOutErrorFromErrno(errno, path);
    }
    struct stat status {};
    // Checked on the descriptor, not the name, so the file tested is the one handed back; a folder
    // opened read-only is refused here.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        (mustBeOwn && status.st_uid != ::geteuid())) {
        ::close(fd);
        throw notOwnRegular(path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string readAllBounded(int fd, std::size_t limit, const std::string& path) {
    std::string text;
    char block[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw inOutErrorFromErrno(errno, path);
        }
        text.append(block, static_cast<std::size_t>(count));
        // Tested after each block, so exactly limit bytes pass and text outgrows limit by at most
        // one block.
        if (text.size() > limit)
            throw Exception("File " + path + " is larger than " + std::to_string(limit >> 20) +
                            " MiB - it is not one vorn-export writes");
    }
    return text;
}

void renameMadeFile(int folderFd, const std::string& from, const std::string& to,
                    const FileIdentity& made, const std::string& path) {
    // A missing name yields an empty optional, which differs from made and is refused too.
    if (fileIdentityAt(folderFd, from) != made) throw fileReplaced(path);
    if (::renameat(folderFd, from.c_str(), folderFd, to.c_str()) != 0)
        throw inOutErrorFromErrno(errno, path);
}

Exception fileReplaced(const std::string& path) {
    return Exception("File " + path + " was replaced during the run - it is not put in place");
}

void syncMadeFile(int folderFd, const std::string& name, const FileIdentity& made,
                  const std::string& path) {
    // Any descriptor of the file syncs all of it; the one it was written
    // by is closed by now.
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw inOutErrorFromErrno(errno, path);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || fileIdentityOf(status) != made) {
        ::close(fd);
        throw fileReplaced(path);
    }
    syncAndClose(fd, path);
}

void syncFolder(int folderFd, const std::string& path) {
    // An O_PATH descriptor cannot be synced; one opened anew through it can.
    syncAndClose(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

void syncParentOf(const std::string& path) {
    std::string parent = path;
    while (parent.size() > 1 && parent.ends_with('/')) parent.pop_back();
    const std::string::size_type slash = parent.rfind('/');
    // "/data/out/" has become "/data/out" and gives "/data"; "/out" gives "/" and "out" gives ".".
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    syncAndClose(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

FileCalls startingWriteback(const FileCalls& calls) {
    FileCalls starting = calls;
    // The writeback result is ignored, being only a head start; the caller sees the result of
    // close. Length 0 means up to the end of the file.
    starting.close = [close = calls.close](int fd) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return close(fd);
    };
    return starting;
}

FolderSharing folderSharing(const struct stat& status) noexcept {
    // Mode 0775 counts as shared only when the folder's group is not the process's effective
    // group.
    const bool othersWrite = (status.st_mode & S_IWOTH) != 0 ||
                             ((status.st_mode & S_IWGRP) != 0 && status.st_gid != ::getegid());
    if (!othersWrite) return FolderSharing::Private;
    // For example, 1777 gives Sticky and 0777 gives Open.
    return (status.st_mode & S_ISVTX) != 0 ? FolderSharing::Sticky : FolderSharing::Open;
}
