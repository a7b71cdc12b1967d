#include "ground/Frames.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "ground/ReaderLimits.h"

namespace {

constexpr std::size_t kHeaderSize = 8;
// A frame's buffer grows with what arrives, never ahead of it by more than
// this: an announced length alone allocates nothing.
constexpr std::size_t kGrowBy = std::size_t{1} << 20;
// What one read takes in at most: a one-record table's whole reply.
constexpr std::size_t kKeptSize = std::size_t{1} << 16;

// Descriptors passed along with one write, at most; more close the link.
constexpr std::size_t kMaxDescriptorsAtOnce = 8;
// Descriptors kept that no frame has taken yet, at most.
constexpr std::size_t kMaxDescriptorsKept = 64;

// Keeps the descriptors message brought in descriptors; false when there
// were more than allowed (they are closed).
bool keepDescriptors(msghdr& message, std::deque<UniqueFd>& descriptors) {
    // The kernel sets MSG_CTRUNC when the control buffer could not hold every descriptor sent. The
    // loop still runs then, because those that did arrive are open in this process and need an
    // owner to close them.
    bool fit = (message.msg_flags & MSG_CTRUNC) == 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
         part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the part's header too: where CMSG_LEN(0) is 16, two descriptors give 24,
        // and (24 - 16) / 4 = 2.
        const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            // Copied out by memcpy because CMSG_DATA need not be aligned for an int.
            std::memcpy(&received, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
            UniqueFd descriptor(received);
            if (descriptors.size() >= kMaxDescriptorsKept) fit = false;
            if (fit) descriptors.push_back(std::move(descriptor));
        }
    }
    return fit;
}

// Reads some bytes (at most count) into at, waiting for them as
// FrameReceiver::next says, and keeps the descriptors passed along with
// them: Frame when bytes were read.
FrameWait readSome(int fd, char* at, std::size_t count, std::size_t& got,
                   const std::function<bool()>& stopWanted, std::deque<UniqueFd>& descriptors) {
    for (;;) {
        iovec part{at, count};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsAtOnce)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n >= 0 && !keepDescriptors(message, descriptors)) return FrameWait::Ended;
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return FrameWait::Frame;
        }
        if (n == 0) return FrameWait::Ended;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return FrameWait::Ended;
        for (;;) {
            if (stopWanted && stopWanted()) return FrameWait::Stopped;
            pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
            const int count = poll(
                &ready, 1, stopWanted ? static_cast<int>(ReaderLimits::kLookEvery.count()) : -1);
            if (count > 0) break;
            if (count < 0 && errno != EINTR) return FrameWait::Ended;
        }
    }
}

FrameWait readExactly(int fd, std::string& into, std::size_t from, std::size_t count,
                      const std::function<bool()>& stopWanted, std::deque<UniqueFd>& descriptors) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want = std::min(count - done, kGrowBy);
        if (into.size() < from + done + want) into.resize(from + done + want);
        std::size_t got = 0;
        const FrameWait read =
            readSome(fd, into.data() + from + done, want, got, stopWanted, descriptors);
        if (read != FrameWait::Frame) return read;
        done += got;
    }
    into.resize(from + count);
    return FrameWait::Frame;
}

}  // namespace

bool writeFrames(int fd, std::span<const std::string> payloads,
                 std::span<const int> descriptors) noexcept try {
    // Refused before a byte is sent: the control buffer below has room for no more.
    if (descriptors.size() > kMaxDescriptorsAtOnce) return false;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsAtOnce)];
    // One call for them all: the other side wakes once for the lot.
    std::vector<std::array<char, kHeaderSize>> headers(payloads.size());
    // These point into headers and payloads. headers has its full size from the start, since
    // growing it would move the arrays pointed at.
    std::vector<iovec> parts;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // A payload of 258 bytes gets the header 2, 1 and six zeros.
        for (std::size_t b = 0; b < kHeaderSize; ++b)
            headers[i][b] =
                static_cast<char>(static_cast<std::uint64_t>(payloads[i].size()) >> (8 * b));
        parts.push_back({headers[i].data(), kHeaderSize});
        // iovec has no const form; sendmsg only reads through the pointer.
        parts.push_back({const_cast<char*>(payloads[i].data()), payloads[i].size()});
    }
    std::size_t part = 0;
    while (part < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + part;
        // sendmsg refuses more than IOV_MAX parts at once; the rest goes in later turns.
        message.msg_iovlen = std::min<std::size_t>(parts.size() - part, IOV_MAX);
        if (!descriptors.empty()) {
            message.msg_control = control;
            // Set before CMSG_FIRSTHDR, which gives null when the length leaves no room for a
            // header.
            message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
        }
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        // Nothing was sent, so the descriptors are still set and go along with the next try.
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return false;
        // Passed along with the first bytes sent.
        descriptors = {};
        // Passes the parts sent whole, then shortens the one cut off. With parts of 8 and 100
        // bytes and 50 sent, left falls to 42 and the payload goes on at byte 42 with 58 to send.
        // The zero-length part of an empty payload is passed as well.
        auto left = static_cast<std::size_t>(sent);
        while (part < parts.size() && left >= parts[part].iov_len) left -= parts[part++].iov_len;
        if (part < parts.size()) {
            parts[part].iov_base = static_cast<char*>(parts[part].iov_base) + left;
            parts[part].iov_len -= left;
        }
    }
    return true;
} catch (const std::bad_alloc&) {
    // Memory is taken only before the first sendmsg, so no frame is left half sent on this path.
    return false;
}

// fd is borrowed: the receiver does not close it.
FrameReceiver::FrameReceiver(int fd) : fd_(fd), kept_(new char[kKeptSize]) {}

FrameWait FrameReceiver::next(std::string& frame, const std::function<bool()>& stopWanted,
                              std::uint64_t maxSize) {
    frame.clear();
    // A header may arrive in pieces. After Stopped here the bytes so far stay kept, and the next
    // call goes on from them.
    while (end_ - start_ < kHeaderSize) {
        const FrameWait filled = fill(stopWanted);
        if (filled != FrameWait::Frame) return filled;
    }
    // Each byte goes through unsigned char: a negative char would otherwise set all the bits above
    // it.
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < kHeaderSize; ++i)
        size |= std::uint64_t{static_cast<unsigned char>(kept_[start_ + i])} << (8 * i);
    // Checked before start_ moves and before memory is taken for the payload.
    if (size > maxSize) return FrameWait::Ended;
    start_ += kHeaderSize;
    // With 65,528 bytes kept after the header and a size of 100,000, taken is 65,528 and
    // readExactly fetches the other 34,472.
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - start_));
    frame.assign(kept_.get() + start_, taken);
    // A request may hold passwords: no copy of it stays behind.
    explicit_bzero(kept_.get() + start_, taken);
    start_ += taken;
    if (taken == size) return FrameWait::Frame;
    // Nothing is kept now: the rest comes straight from the socket.
    return readExactly(fd_, frame, taken, static_cast<std::size_t>(size) - taken, stopWanted,
                       descriptors_);
}

UniqueFd FrameReceiver::takeDescriptor() noexcept {
    if (descriptors_.empty()) return UniqueFd();
    UniqueFd taken = std::move(descriptors_.front());
    descriptors_.pop_front();
    return taken;
}

FrameWait FrameReceiver::fill(const std::function<bool()>& stopWanted) {
    if (start_ == end_) {
        start_ = end_ = 0;
    } else if (end_ == kKeptSize) {
        std::memmove(kept_.get(), kept_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    std::size_t got = 0;
    const FrameWait read =
        readSome(fd_, kept_.get() + end_, kKeptSize - end_, got, stopWanted, descriptors_);
    if (read == FrameWait::Frame) end_ += got;
    return read;
}
