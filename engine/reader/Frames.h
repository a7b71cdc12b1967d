#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// Messages between the program and its table reader travel as frames over a
// stream socket: the payload's length (8 bytes, least significant first),
// then the payload.

// Writes each payload as one frame to fd, in order. False when the peer is
// gone or the socket fails (or no memory is left); never raises a signal
// (SIGPIPE) or an exception.
bool writeFrames(int fd, std::span<const std::string> payloads) noexcept;

enum class FrameWait {
    Frame,    // a whole frame was read
    Ended,    // the peer closed its end, the socket failed, or the frame announced more than allowed
    Stopped,  // stopWanted said yes before a whole frame came
};

// Reads the next frame from fd into frame. While nothing comes it asks
// stopWanted (when given) at least every 100 ms; without it, waits as long
// as it takes. A frame announcing more than maxSize bytes is not read.
// Raises std::bad_alloc only.
FrameWait readFrame(int fd, std::string& frame, const std::function<bool()>& stopWanted,
                    std::uint64_t maxSize);
