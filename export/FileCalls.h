#pragma once

#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string_view>

using WriteCall = std::function<ssize_t(int fd, const void* bytes, std::size_t count)>;

// The system calls through which an output file hands on its bytes and is
// closed. Both report failure as the system calls do (-1 and errno), so a
// test can make the k-th call fail with a chosen errno.
struct FileCalls {
    WriteCall write = ::write;
    std::function<int(int fd)> close = ::close;
};

// Hands every one of bytes to write on fd, going on after a short or an
// interrupted write. Gives 0, or the errno of the write that failed (EIO for
// one that took nothing). Raises nothing but what write raises.
int writeWhole(const WriteCall& write, int fd, std::string_view bytes);

// writeWhole as above, also setting accepted to the count of bytes the
// system took, from the first: all of them when it gives 0.
int writeWhole(const WriteCall& write, int fd, std::string_view bytes, std::size_t& accepted);
