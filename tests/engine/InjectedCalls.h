#pragma once

#include <linux/filter.h>
#include <sys/types.h>
#include <sys/user.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// System calls made inside another process, as a debugger makes them: the
// process is stopped where it waits in a system call, made to run one call
// after another through its own filter, limits and descriptors, and left to
// go on as it was. x86-64 only.
class InjectedCalls {
public:
    // Stops process pid (a child of this one, or this one being root).
    // Raises std::runtime_error when it cannot be traced or is not waiting
    // in a system call.
    explicit InjectedCalls(pid_t pid);
    // Lets the process go on where it was, unless it ended.
    ~InjectedCalls();
    InjectedCalls(const InjectedCalls&) = delete;
    InjectedCalls& operator=(const InjectedCalls&) = delete;

    // Makes system call number with args in the process: its result, a
    // negative errno value when it failed, nothing when the process ended.
    std::optional<long> call(long number, std::array<unsigned long, 6> args = {});

    // Copies bytes into memory of the process's own (mapped the first time,
    // through a call made in it) and gives their address there; 0 when that
    // fails.
    unsigned long place(const void* bytes, std::size_t size);
    unsigned long place(const std::string& text) { return place(text.c_str(), text.size() + 1); }
    // Reads size bytes at address in the process.
    std::string read(unsigned long address, std::size_t size) const;

    // The instructions of the process's system call filter (the one it
    // installed last): none when it has none, or when this process lacks
    // the right to read them (CAP_SYS_ADMIN).
    std::vector<sock_filter> filter() const;

    bool ended() const noexcept { return ended_; }

private:
    pid_t pid_;
    user_regs_struct saved_{};
    unsigned long syscallAt_ = 0;
    unsigned long scratch_ = 0;
    std::size_t scratchUsed_ = 0;
    bool ended_ = false;
};
