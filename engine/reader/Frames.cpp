/*
 * Sends and reads messages with their length in front over a stream socket. A read takes the
 * 8-byte header first, holds the length against the caller's limit, then reads the payload into
 * the same string. Both steps loop over short reads until the count is full, and wait in poll only
 * when the socket has nothing to give.
 */
#include "Frames.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kLookEveryMs = 100;
constexpr std::size_t kHeaderSize = 8;
// A frame's buffer grows with what arrives, never ahead of it by more than
// this: an announced length alone allocates nothing.
constexpr std::size_t kGrowBy = std::size_t{1} << 20;

enum class Chunk { Read, Ended, Stopped };

// Reads some bytes (at most count) into at, waiting for them as readFrame says.
Chunk readSome(int fd, char* at, std::size_t count, std::size_t& got,
               const std::function<bool()>& stopWanted) {
    for (;;) {
        // MSG_DONTWAIT keeps this call from blocking whatever mode the socket is in, so all
        // waiting happens in the poll below, where stopWanted gets its turn.
        const ssize_t n = recv(fd, at, count, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Chunk::Read;
        }
        if (n == 0) return Chunk::Ended;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Chunk::Ended;
        for (;;) {
            if (stopWanted && stopWanted()) return Chunk::Stopped;
            pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
            const int count = poll(&ready, 1, stopWanted ? kLookEveryMs : -1);
            // A hang-up or a socket error also counts as ready here; the next recv then tells
            // which it was.
            if (count > 0) break;
            if (count < 0 && errno != EINTR) return Chunk::Ended;
        }
    }
}

FrameWait readExactly(int fd, std::string& into, std::size_t from, std::size_t count,
                      const std::function<bool()>& stopWanted) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want = std::min(count - done, kGrowBy);
        // With 3 MiB announced and 10 bytes arrived, the string is 1 MiB and 10 bytes long.
        if (into.size() < from + done + want) into.resize(from + done + want);
        std::size_t got = 0;
        switch (readSome(fd, into.data() + from + done, want, got, stopWanted)) {
            case Chunk::Read:
                done += got;
                break;
            case Chunk::Ended:
                return FrameWait::Ended;
            case Chunk::Stopped:
                return FrameWait::Stopped;
        }
    }
    into.resize(from + count);
    return FrameWait::Frame;
}

}  // namespace

bool writeFrame(int fd, std::string_view payload) noexcept {
    char header[kHeaderSize];
    for (std::size_t i = 0; i < kHeaderSize; ++i)
        header[i] = static_cast<char>(static_cast<std::uint64_t>(payload.size()) >> (8 * i));
    iovec parts[2] = {{header, kHeaderSize},
                      {const_cast<char*>(payload.data()), payload.size()}};
    std::size_t part = 0;
    while (part < 2) {
        msghdr message{};
        message.msg_iov = parts + part;
        message.msg_iovlen = 2 - part;
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return false;
        // The socket may take only part. With a 5-byte payload and 10 bytes sent, the 8 of the
        // header are stepped over and 2 are left, so the next call starts at the payload's third
        // byte with 3 to go. An empty payload is stepped over along with the header.
        auto left = static_cast<std::size_t>(sent);
        while (part < 2 && left >= parts[part].iov_len) left -= parts[part++].iov_len;
        if (part < 2) {
            parts[part].iov_base = static_cast<char*>(parts[part].iov_base) + left;
            parts[part].iov_len -= left;
        }
    }
    return true;
}

FrameWait readFrame(int fd, std::string& frame, const std::function<bool()>& stopWanted,
                    std::uint64_t maxSize) {
    frame.clear();
    FrameWait header = readExactly(fd, frame, 0, kHeaderSize, stopWanted);
    if (header != FrameWait::Frame) return header;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < kHeaderSize; ++i)
        size |= std::uint64_t{static_cast<unsigned char>(frame[i])} << (8 * i);
    // The payload stays unread in the socket, so no further frame can be read from it after this.
    if (size > maxSize) return FrameWait::Ended;
    frame.clear();
    return readExactly(fd, frame, 0, static_cast<std::size_t>(size), stopWanted);
}
