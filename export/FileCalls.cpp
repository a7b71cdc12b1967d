/*
 * Offers bytes to a write call until the system has taken them all or a call fails; the shorter
 * overload drops the count.
 */
#include "FileCalls.h"

#include <cerrno>

int writeWhole(const WriteCall& write, int fd, std::string_view bytes) {
    std::size_t accepted = 0;
    return writeWhole(write, fd, bytes, accepted);
}

int writeWhole(const WriteCall& write, int fd, std::string_view bytes, std::size_t& accepted) {
    accepted = 0;
    while (accepted < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + accepted, bytes.size() - accepted);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this, a write that takes nothing would loop forever.
        if (written == 0) return EIO;
        accepted += static_cast<std::size_t>(written);
    }
    return 0;
}
