#pragma once

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The status of the file open at fd, as fstat gives it: 0, or -1 with
// errno set. The C library asks it of a descriptor through the call that
// takes a path, given an empty one; this asks the call that takes the
// descriptor alone, the only one the table reader's system call filter
// leaves it, so that the filter can refuse every call that names a path.
// Every status of a descriptor the engine asks goes through here.
inline int descriptorStatus(int fd, struct stat* info) noexcept {
#if defined(SYS_fstat)
    return static_cast<int>(syscall(SYS_fstat, fd, info));
#else
    return fstat(fd, info);
#endif
}
