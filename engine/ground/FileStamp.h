#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

// What tells one state of a file from another without reading it: which
// file it is (device and inode), its size and when it last changed.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
    bool isSameFileAs(const FileStamp& other) const noexcept {
        return device == other.device && inode == other.inode;
    }
};

FileStamp stampOf(const struct stat& info) noexcept;
// The file path names now (links followed), or nothing when there is none.
std::optional<FileStamp> stampAtPath(const std::string& path) noexcept;
// The file open at fd, or nothing when fd is none.
std::optional<FileStamp> stampOfOpen(int fd) noexcept;
