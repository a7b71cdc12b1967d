#include "PasswordFile.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "RefusedFile.h"

namespace {

// A password file holds a few lines; a larger one is refused before it is
// read whole, so that a path naming a huge file costs no memory.
constexpr std::size_t kLargestPasswordFile = std::size_t{1} << 20;

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A block of the file's bytes, wiped before it goes.
class WipedBlock {
public:
    explicit WipedBlock(std::size_t size) : bytes_(new char[size]), size_(size) {}
    ~WipedBlock() { explicit_bzero(bytes_.get(), size_); }
    WipedBlock(const WipedBlock&) = delete;
    WipedBlock& operator=(const WipedBlock&) = delete;
    char* data() noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }

    // Makes room for size bytes (more than it holds), keeping those it
    // holds; the old block is wiped.
    void grow(std::size_t size) {
        std::unique_ptr<char[]> larger(new char[size]);
        std::memcpy(larger.get(), bytes_.get(), size_);
        explicit_bzero(bytes_.get(), size_);
        bytes_ = std::move(larger);
        size_ = size;
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

void checkPrivate(const struct stat& status, const std::string& path) {
    if (!S_ISREG(status.st_mode))
        throw RefusedFile("The password file is not a regular file", path);
    if (status.st_uid != ::geteuid())
        throw RefusedFile("The password file is not owned by you", path);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw RefusedFile("Only its owner may have permissions on the password file", path);
}

[[noreturn]] void refuseTooLarge(const std::string& path) {
    throw RefusedFile("The password file is larger than 1 MiB", path);
}

// Reads fd to its end into block, made larger when the file is longer than
// the block; gives the number of bytes read. A file that grew since it was
// measured, or whose size says nothing (/proc), is refused all the same once
// it runs past the largest size.
std::size_t readInto(int fd, WipedBlock& block, const std::string& path) {
    std::size_t used = 0;
    for (;;) {
        if (used == block.size()) {
            if (used > kLargestPasswordFile) refuseTooLarge(path);
            block.grow(std::min(std::max(2 * used, std::size_t{4096}), kLargestPasswordFile + 1));
        }
        const ssize_t count = ::read(fd, block.data() + used, block.size() - used);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw RefusedFile("Cannot read the password file", path, errno);
        if (count == 0) return used;
        used += static_cast<std::size_t>(count);
    }
}

}  // namespace

std::vector<Secret> readPasswordFile(const std::string& path) {
    // O_NONBLOCK: a FIFO at the path must be refused, not waited on.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) throw RefusedFile("Cannot open the password file", path, errno);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throw RefusedFile("Cannot read the password file", path, errno);
    checkPrivate(status, path);
    if (static_cast<std::uint64_t>(status.st_size) > kLargestPasswordFile) refuseTooLarge(path);
    // One byte more than the file holds: its end is seen without growing.
    WipedBlock block(static_cast<std::size_t>(status.st_size) + 1);
    std::string_view rest(block.data(), readInto(file.fd, block, path));
    std::vector<Secret> passwords;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A password typed at a terminal never ends in CR, so a CR before the
        // LF is taken as part of a line end written on another system.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty()) passwords.emplace_back(line);
    }
    return passwords;
}
