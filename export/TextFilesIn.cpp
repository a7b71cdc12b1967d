#include "TextFilesIn.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "CsvQuoting.h"
#include "Escaping.h"
#include "FileErrors.h"
#include "OutputFileName.h"
#include "Sha256.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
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

}  // namespace

std::map<std::string, std::string> textFilesIn(const std::string& folder, OutputFormat format) {
    return textFilesIn(AT_FDCWD, folder, format);
}

std::map<std::string, std::string> textFilesIn(int folderFd, const std::string& folder,
                                               OutputFormat format) {
    const int listing = ::openat(folderFd, folderFd == AT_FDCWD ? folder.c_str() : ".",
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) throw inOutErrorFromErrno(errno, folder);
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing));
    if (!dir) {
        const int error = errno;
        ::close(listing);
        throw inOutErrorFromErrno(error, folder);
    }
    std::map<std::string, std::string> files;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) throw inOutErrorFromErrno(errno, folder);
            return files;
        }
        if (!isOutputFileName(entry->d_name, format)) continue;
        std::string escaped;
        appendManifestName(escaped, entry->d_name);
        files.emplace(std::move(escaped), entry->d_name);
    }
}

FileFigures figuresOf(const std::string& path, OutputFormat format) {
    return figuresOf(AT_FDCWD, path, format);
}

FileFigures figuresOf(int folderFd, const std::string& name, OutputFormat format) {
    FileFigures figures;
    // O_NONBLOCK: a FIFO at the name is opened at once, and refused.
    const Descriptor file(
        ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return {.error = errno};
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return {.error = errno};
    if (!S_ISREG(status.st_mode)) return {.error = EINVAL, .notRegular = true};
    Sha256 sha256;
    std::uint64_t lines = 0;
    CsvRecordCounter csv;
    char block[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.get(), block, sizeof block);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return {.error = errno};
        }
        const auto size = static_cast<std::size_t>(count);
        sha256.add(block, size);
        figures.bytes += size;
        if (format == OutputFormat::Csv)
            csv.add(std::string_view(block, size));
        else
            for (std::size_t at = 0; at < size; ++at) lines += block[at] == '\n';
    }
    if (format == OutputFormat::Csv) lines = csv.lineEnds();
    figures.records = lines > 0 ? lines - 1 : 0;
    figures.sha256 = sha256.hexDigest();
    return figures;
}
