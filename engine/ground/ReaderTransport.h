#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ground/Frames.h"

// How the program's requests reach the table reader and its replies come
// back, frame by frame, in order.
class ReaderTransport {
public:
    virtual ~ReaderTransport() = default;

    // Hands request to the reader, with the descriptors given (the reader
    // gets copies): false when the reader is gone.
    virtual bool send(const std::string& request, std::span<const int> descriptors) = 0;

    // Lets the reader's memory take what reading a table file of fileBytes
    // bytes may need, before the file is handed to it: false when the
    // limit stays lower (this process may not lift it).
    virtual bool allowMemoryFor(std::uint64_t /*fileBytes*/) { return true; }

    // The reader's next reply, as readFrame gives it.
    virtual FrameWait receive(std::string& reply, const std::function<bool()>& stopWanted,
                              std::uint64_t maxSize) = 0;
};
