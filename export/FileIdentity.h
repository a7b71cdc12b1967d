#pragma once

#include <sys/stat.h>

#include <compare>
#include <optional>
#include <string>

// What makes two names one file: on a folder that ignores letter case, or
// through a hard link, different names reach the same device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

inline FileIdentity fileIdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// The identity of the file at path, or nothing when no file is there.
inline std::optional<FileIdentity> fileIdentityAt(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return fileIdentityOf(status);
}
