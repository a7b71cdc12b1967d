#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Bytes of a file as they were read at one moment: a reader given these in
// place of the file's current bytes sees the file as it was judged, however
// it has been rewritten since.
class PinnedBytes {
public:
    // Pins bytes as read at offset. Where they overlap bytes pinned before,
    // those stay: overlay first, so that both agree.
    void pin(std::uint64_t offset, std::string_view bytes);

    // How many bytes are pinned.
    std::uint64_t size() const noexcept { return total_; }
    bool empty() const noexcept { return ranges_.empty(); }

    // Copies the pinned bytes that fall within [offset, offset + length) over
    // buffer, which holds those bytes of the file. Returns whether every byte
    // of it is pinned.
    bool overlay(void* buffer, std::uint64_t length, std::uint64_t offset) const noexcept;

    // Whether the file open at fd still holds every pinned byte as pinned.
    bool stillIn(int fd) const;

private:
    // The pinned ranges by offset: apart and not touching.
    std::map<std::uint64_t, std::string> ranges_;
    std::uint64_t total_ = 0;
};
