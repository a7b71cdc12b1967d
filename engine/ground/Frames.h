#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ground/UniqueFd.h"

// Messages between the program and its table reader travel as frames over a
// stream socket: the payload's length (8 bytes, least significant first),
// then the payload.

// Writes each payload as one frame to fd, in order, the descriptors given
// passed along with the first. False when the peer is gone or the socket
// fails (or no memory is left); never raises a signal (SIGPIPE) or an
// exception.
bool writeFrames(int fd, std::span<const std::string> payloads,
                 std::span<const int> descriptors = {}) noexcept;

enum class FrameWait {
    Frame,  // a whole frame was read
    Ended,  // the peer closed its end, the socket failed, or the frame announced more than allowed
    Stopped,  // stopWanted said yes before a whole frame came
};

// Reads the frames arriving on a socket, one after the other. What one read
// takes in beyond a frame is kept for the next: the few small frames of a
// reply cost one read, not two each.
class FrameReceiver {
public:
    explicit FrameReceiver(int fd);

    // Reads the next frame into frame. While nothing comes it asks
    // stopWanted (when given) at least every 100 ms; without it, waits as
    // long as it takes. A frame announcing more than maxSize bytes is not
    // read. Raises std::bad_alloc only.
    FrameWait next(std::string& frame, const std::function<bool()>& stopWanted,
                   std::uint64_t maxSize);

    // The oldest descriptor passed along with the frames read so far, none
    // when none is left. They come in the order they were sent, with (or
    // before) the frame they were sent with.
    UniqueFd takeDescriptor() noexcept;

private:
    // Reads what the socket has, at least one byte, after what is kept.
    FrameWait fill(const std::function<bool()>& stopWanted);

    int fd_;
    std::deque<UniqueFd> descriptors_;
    std::unique_ptr<char[]> kept_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};
