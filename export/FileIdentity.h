#pragma once

#include <fcntl.h>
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

// The identity of the entry name in the folder open at folderFd, or nothing
// when no entry is there (or folderFd is -1). A symbolic link is not
// followed: its identity is the link's own.
inline std::optional<FileIdentity> fileIdentityAt(int folderFd, const std::string& name) {
    struct stat status {};
    if (folderFd < 0 || ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return fileIdentityOf(status);
}
