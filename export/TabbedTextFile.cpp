#include "TabbedTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileErrors.h"

namespace {

// O_EXCL: the run writes only into a file it made itself. The guard found no
// text file in the folder, so anything at an output name appeared since, and
// is left alone. With O_EXCL no link is followed and no FIFO opened, whatever
// O_NOFOLLOW adds.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// The error for an entry that kept the file from being created: a file or
// a folder already there, or anything that would lead the lines elsewhere.
EInOutError occupiedError(int folderFd, const std::string& fileName) {
    struct stat status {};
    if (::fstatat(folderFd, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return inOutErrorAlreadyThere(fileName);
    const bool fileOfItsOwn = S_ISREG(status.st_mode) && status.st_nlink <= 1;
    if (fileOfItsOwn || S_ISDIR(status.st_mode)) return inOutErrorAlreadyThere(fileName);
    return inOutErrorNotAFile(fileName);
}

}  // namespace

TabbedTextFile::TabbedTextFile(const DestinationFolder& folder, const std::string& fileName,
                               FileCalls calls, LineDelivery delivery)
    : calls_(std::move(calls)), delivery_(delivery) {
    if (folder.descriptor() < 0) throw inOutErrorFromErrno(folder.openError());
    const int fd = ::openat(folder.descriptor(), fileName.c_str(), kOpenFlags, 0666);
    if (fd < 0) {
        if (errno == EEXIST) throw occupiedError(folder.descriptor(), fileName);
        throw inOutErrorFromErrno(errno);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw inOutErrorFromErrno(error);
    }
    identity_ = fileIdentityOf(status);
    fd_ = fd;
}

TabbedTextFile::~TabbedTextFile() {
    if (fd_ >= 0) calls_.close(fd_);
}

void TabbedTextFile::writeLine(std::string_view text) {
    if (delivery_ == LineDelivery::WholeLineBlocks) {
        if (const int error = addToBlock(text); error != 0) {
            cutToLastCompleteLine();
            throw inOutErrorFromErrno(error);
        }
        return;
    }
    int error = append(text);
    if (error == 0) error = append("\r\n");
    if (error == 0) error = tryHandOn();
    if (error != 0) {
        cutToLastCompleteLine();
        throw inOutErrorFromErrno(error);
    }
    complete_ += static_cast<off_t>(text.size() + 2);
}

void TabbedTextFile::close() {
    if (fd_ < 0) return;
    const int writeError =
        delivery_ == LineDelivery::WholeLineBlocks ? tryHandOnBlock() : tryHandOn();
    if (writeError != 0) cutToLastCompleteLine();
    // The descriptor is released even when close reports an error, so it is
    // never closed a second time.
    const int result = calls_.close(fd_);
    const int closeError = errno;
    fd_ = -1;
    if (writeError != 0) throw inOutErrorFromErrno(writeError);
    if (result != 0) throw inOutErrorFromErrno(closeError);
}

int TabbedTextFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t count = std::min(kBufferSize - used_, bytes.size());
        std::memcpy(buffer_.data() + used_, bytes.data(), count);
        used_ += count;
        bytes.remove_prefix(count);
        if (used_ == kBufferSize) {
            if (const int error = tryHandOn(); error != 0) return error;
        }
    }
    return 0;
}

int TabbedTextFile::tryHandOn() {
    const std::size_t count = used_;
    // Bytes the system refused are not offered again, not even by close():
    // after a failure the buffer starts empty.
    used_ = 0;
    return writeWhole(calls_.write, fd_, std::string_view(buffer_.data(), count));
}

int TabbedTextFile::addToBlock(std::string_view text) {
    const std::size_t lineSize = text.size() + 2;
    if (!block_.empty() && block_.size() + lineSize > kBlockSize) {
        if (const int error = tryHandOnBlock(); error != 0) return error;
    }
    if (block_.capacity() < kBlockSize) block_.reserve(kBlockSize);
    block_.append(text);
    block_.append("\r\n");
    blockLineEnds_.push_back(block_.size());
    return block_.size() >= kBlockSize ? tryHandOnBlock() : 0;
}

int TabbedTextFile::tryHandOnBlock() {
    std::size_t accepted = 0;
    const int error = writeWhole(calls_.write, fd_, block_, accepted);
    std::size_t whole = 0;
    for (const std::size_t end : blockLineEnds_) {
        if (end > accepted) break;
        whole = end;
    }
    complete_ += static_cast<off_t>(whole);
    // As with the buffer: what the system refused is not offered again.
    block_.clear();
    blockLineEnds_.clear();
    return error;
}

// An importer takes a last line without its line end for a whole record with
// its values cut short, so the pieces of a line that failed must go. Taking
// bytes off needs no room on the disk and is allowed under a size limit.
void TabbedTextFile::cutToLastCompleteLine() noexcept {
    while (::ftruncate(fd_, complete_) != 0 && errno == EINTR) {
    }
}
