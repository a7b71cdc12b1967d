#include "ManifestFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>

#include "Escaping.h"
#include "FileErrors.h"
#include "TextCompare.h"

namespace {

constexpr int kNameAttempts = 100;

std::string_view lastElement(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void appendNumber(std::string& out, std::uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value);
    out.append(text, end.ptr);
}

std::string manifestText(const std::vector<ManifestEntry>& entries) {
    std::string text = "file\ttable\trows\tbytes\tsha256\n";
    for (const ManifestEntry& entry : entries) {
        appendEscaped(text, entry.fileName);
        text += '\t';
        appendEscaped(text, entry.tableName);
        text += '\t';
        appendNumber(text, entry.records);
        text += '\t';
        appendNumber(text, entry.bytes);
        text += '\t';
        text += entry.sha256;
        text += '\n';
    }
    return text;
}

// A new file beside the manifest, removed again unless it was renamed.
class TemporaryFile {
public:
    // Creates a file no one else has opened in the folder of path, named
    // after path's last element with a random tail (never "*.txt").
    explicit TemporaryFile(const std::string& path) {
        const std::string_view name = lastElement(path);
        const std::string folder = path.substr(0, path.size() - name.size());
        std::random_device random;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            char tail[16];
            std::snprintf(tail, sizeof tail, ".%08x.tmp", static_cast<unsigned>(random()));
            path_ = folder + "." + std::string(name) + tail;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            if (errno != EEXIST) break;
        }
        throw inOutErrorFromErrno(errno);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw inOutErrorFromErrno(errno);
            if (written == 0) throw inOutErrorFromErrno(EIO);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Syncs and closes the file, then renames it to path.
    void renameTo(const std::string& path) {
        if (::fsync(fd_) != 0) throw inOutErrorFromErrno(errno);
        const int result = ::close(fd_);
        fd_ = -1;
        if (result != 0) throw inOutErrorFromErrno(errno);
        if (::rename(path_.c_str(), path.c_str()) != 0) throw inOutErrorFromErrno(errno);
        renamed_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

bool isUsableManifestPath(std::string_view path) noexcept {
    const std::string_view name = lastElement(path);
    if (name.empty() || name == "." || name == "..") return false;
    return name.size() < 4 || !equalIgnoringAsciiCase(name.substr(name.size() - 4), ".txt");
}

void writeManifestFile(const std::string& path, const std::vector<ManifestEntry>& entries) {
    const std::string text = manifestText(entries);
    TemporaryFile file(path);
    file.write(text);
    file.renameTo(path);
}
