#pragma once

#include <cstdint>
#include <map>
#include <string>

// Bytes of a file as they were read at one moment: a reader given these in
// place of the file's current bytes sees the file as it was judged, however
// it has been rewritten since.
class PinnedBytes {
public:
    // Pins bytes as read at offset. Pinned ranges never overlap: a reader
    // pins each page once.
    void pin(std::uint64_t offset, std::string bytes);

    std::uint64_t size() const noexcept { return total_; }
    bool empty() const noexcept { return ranges_.empty(); }

    // Copies the pinned bytes that fall within [offset, offset + length) over
    // buffer, which holds those bytes of the file. Returns whether every byte
    // of it is pinned.
    bool overlay(void* buffer, std::uint64_t length, std::uint64_t offset) const noexcept;

private:
    std::map<std::uint64_t, std::string> ranges_;
    std::uint64_t total_ = 0;
};
