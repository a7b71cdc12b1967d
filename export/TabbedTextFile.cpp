#include "TabbedTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileErrors.h"

TabbedTextFile::TabbedTextFile(const std::string& path, FileCalls calls)
    : calls_(std::move(calls)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw inOutErrorFromErrno(errno);
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        const int error = errno;
        ::close(fd_);
        throw inOutErrorFromErrno(error);
    }
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        ::close(fd_);
        throw inOutErrorNotAFile();
    }
    identity_ = fileIdentityOf(status);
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
    std::size_t done = 0;
    const std::size_t count = used_;
    // Bytes the system refused are not offered again, not even by close():
    // after a failure the buffer starts empty.
    used_ = 0;
    while (done < count) {
        const ssize_t written = calls_.write(fd_, buffer_.data() + done, count - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}
