#pragma once

#include <unistd.h>

#include <cstddef>
#include <functional>

// The system calls through which an output file hands on its bytes and is
// closed. Both report failure as the system calls do (-1 and errno), so a
// test can make the k-th call fail with a chosen errno.
struct FileCalls {
    std::function<ssize_t(int fd, const void* bytes, std::size_t count)> write = ::write;
    std::function<int(int fd)> close = ::close;
};
