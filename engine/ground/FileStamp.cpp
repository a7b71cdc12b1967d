/*
 * Converts stat results into comparable stamps; the path and descriptor lookups share one
 * conversion, so both give equal stamps for the same unchanged file.
 */
#include "ground/FileStamp.h"

#include "ground/DescriptorStatus.h"

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    // Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give
    // 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileStamp stampOf(const struct stat& info) noexcept {
    // Filled by position, so the order must match FileStamp's fields.
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

std::optional<FileStamp> stampAtPath(const std::string& path) noexcept {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return stampOf(info);
}

std::optional<FileStamp> stampOfOpen(int fd) noexcept {
    struct stat info {};
    // A negative fd returns before any system call.
    if (fd < 0 || descriptorStatus(fd, &info) != 0) return std::nullopt;
    return stampOf(info);
}
