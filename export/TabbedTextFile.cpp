#include "TabbedTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileErrors.h"

namespace {

// Without O_TRUNC: a file is emptied only once it is known to be one the run
// may write to. O_NONBLOCK keeps a FIFO from holding the run in open() until
// a reader comes; O_NOFOLLOW refuses a symbolic link planted at the name.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A regular file reached through another name too would carry the lines to
// wherever that other name is.
bool mayBeWritten(const struct stat& status) {
    return (S_ISREG(status.st_mode) && status.st_nlink <= 1) || S_ISCHR(status.st_mode);
}

// True when folder holds an entry fileName that is refused whatever the
// errno its opening met (ELOOP for a link, ENXIO for a FIFO without a reader).
bool refusedEntry(int folderFd, const std::string& fileName) {
    struct stat status {};
    if (::fstatat(folderFd, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return !S_ISDIR(status.st_mode) && !mayBeWritten(status);
}

// Makes an opened file ready for writing: refuses the kinds that are not
// written to, empties a regular file and lets writes block again.
void prepare(int fd, const std::string& fileName, FileIdentity& identity) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw inOutErrorFromErrno(errno);
    if (!mayBeWritten(status)) throw inOutErrorNotAFile(fileName);
    if (S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) throw inOutErrorFromErrno(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw inOutErrorFromErrno(errno);
    identity = fileIdentityOf(status);
}

}  // namespace

TabbedTextFile::TabbedTextFile(const DestinationFolder& folder, const std::string& fileName,
                               FileCalls calls)
    : calls_(std::move(calls)) {
    if (folder.descriptor() < 0) throw inOutErrorFromErrno(folder.openError());
    const int fd = ::openat(folder.descriptor(), fileName.c_str(), kOpenFlags, 0666);
    if (fd < 0) {
        const int error = errno;
        if (refusedEntry(folder.descriptor(), fileName)) throw inOutErrorNotAFile(fileName);
        throw inOutErrorFromErrno(error);
    }
    try {
        prepare(fd, fileName, identity_);
    } catch (...) {
        ::close(fd);
        throw;
    }
    fd_ = fd;
}

TabbedTextFile::~TabbedTextFile() {
    if (fd_ >= 0) calls_.close(fd_);
}

void TabbedTextFile::writeLine(std::string_view text) {
    append(text);
    append("\r\n");
    handOn();
}

void TabbedTextFile::close() {
    if (fd_ < 0) return;
    const int writeError = tryHandOn();
    // The descriptor is released even when close reports an error, so it is
    // never closed a second time.
    const int result = calls_.close(fd_);
    const int closeError = errno;
    fd_ = -1;
    if (writeError != 0) throw inOutErrorFromErrno(writeError);
    if (result != 0) throw inOutErrorFromErrno(closeError);
}

void TabbedTextFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t count = std::min(kBufferSize - used_, bytes.size());
        std::memcpy(buffer_.data() + used_, bytes.data(), count);
        used_ += count;
        bytes.remove_prefix(count);
        if (used_ == kBufferSize) handOn();
    }
}

void TabbedTextFile::handOn() {
    if (const int error = tryHandOn(); error != 0) throw inOutErrorFromErrno(error);
}

int TabbedTextFile::tryHandOn() {
    const std::size_t count = used_;
    // Bytes the system refused are not offered again, not even by close():
    // after a failure the buffer starts empty.
    used_ = 0;
    return writeWhole(calls_.write, fd_, std::string_view(buffer_.data(), count));
}
