#include "TextFilesIn.h"

#include <dirent.h>
#include <fcntl.h>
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
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) throw inOutErrorFromErrno(errno, folder);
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
        appendEscaped(escaped, entry->d_name);
        files.emplace(std::move(escaped), entry->d_name);
    }
}

FileFigures figuresOf(const std::string& path, OutputFormat format) {
    FileFigures figures;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return {.error = errno};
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
