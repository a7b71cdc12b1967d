#pragma once

#include <fcntl.h>
#include <sys/prctl.h>

#include <cstdint>
#include <span>

// What the table reader may do once it serves the program: work on the
// descriptors it holds (the table files handed to it, its link) by reading,
// mapping and asking their status; take and free memory within a limit;
// end. It can open no file, learn nothing of a path, start no process or
// program, make or reach no socket, send no signal to another process, lift
// none of its limits and grow no file: a reader that a crafted file takes
// over through a fault of SQLite holds nothing but the tables it was handed.
namespace ReaderConfinement {

// Which of a call's arguments a rule holds, and to what.
enum class Holds : std::uint8_t {
    Anything,    // the call is allowed whatever its arguments
    OneOf,       // argument `argument` is one of `values`
    OwnProcess,  // argument `argument` is the reader's own process
};

// One call the system call filter lets through, with the rule on its
// arguments and the reason the reader needs it. Any call not listed fails
// with EPERM.
struct AllowedCall {
    const char* call;
    const char* why;
    Holds holds = Holds::Anything;
    unsigned argument = 0;
    std::span<const std::uint64_t> values = {};
};

// The commands of fcntl the reader gives: SQLite's locks on a table file,
// the copies of a handed descriptor the read-only VFS gives SQLite, and a
// descriptor's own flags. Not the commands that reach beyond the reader
// (F_SETOWN, F_SETSIG and O_ASYNC through F_SETFL signal another process;
// F_SETLEASE and F_NOTIFY hold up or watch the table's writers), nor any
// that changes a pipe or a file.
inline constexpr std::uint64_t kFcntlCommands[] = {
    F_GETLK, F_SETLK, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL,
};

// The one prctl option asked after the reader is confined: a sanitizer
// asks whether the process may dump its core.
inline constexpr std::uint64_t kPrctlOptions[] = {PR_GET_DUMPABLE};

// clang-format off
inline constexpr AllowedCall kAllowedCalls[] = {
    {"read", "the link's frames and a handed file's pages"},
    {"readv", "the C library reads through it"},
    {"pread64", "SQLite reads a table file's pages at their offset"},
    {"preadv", "the C library reads through it"},
    {"write", "a sanitizer's report to standard error; the reader writes no file, its descriptors "
              "are read-only and it may grow no file"},
    {"writev", "the C library writes through it"},
    {"lseek", "SQLite's offsets where pread is not used"},
    {"close", "descriptors handed over, once a table is done"},
    {"fstat", "a handed file's status, by its descriptor alone (the calls that take a path, "
              "newfstatat and statx, are refused, whatever their flags)"},
    {"fcntl", "SQLite's locks and the descriptors' own flags", Holds::OneOf, 1, kFcntlCommands},
    {"dup", "a copy of a handed descriptor"},
    {"recvmsg", "the link's requests and the descriptors passed with them"},
    {"recvfrom", "the link's requests"},
    {"sendmsg", "the link's replies"},
    {"sendto", "the link's replies"},
    {"poll", "a wait on the link"},
    {"ppoll", "a wait on the link"},
    {"pipe2", "a pipe of its own, which the sanitizers write memory into to learn whether it can "
              "be read"},
    {"brk", "memory, within the address-space limit"},
    {"mmap", "memory, within the address-space limit; a shared writable map of a handed file "
             "fails, the file being open read-only"},
    {"munmap", "memory given back"},
    {"mremap", "memory grown, within the limit"},
    {"mprotect", "memory's protection, for the C library and the sanitizers"},
    {"madvise", "memory given back"},
    {"mlock", "the pages of keys kept out of swap"},
    {"munlock", "the pages of keys let go"},
    {"rt_sigaction", "its own signal handlers"},
    {"rt_sigprocmask", "its own signal mask"},
    {"rt_sigreturn", "the end of a handler"},
    {"sigaltstack", "the sanitizers' signal stack"},
    {"restart_syscall", "a wait interrupted by a signal goes on"},
    {"clock_gettime", "the step watch's clock"},
    {"clock_getres", "the step watch's clock"},
    {"clock_nanosleep", "SQLite's sleep"},
    {"nanosleep", "SQLite's sleep"},
    {"gettimeofday", "SQLite's clock"},
    {"time", "SQLite's clock"},
    {"getpid", "its own process"},
    {"gettid", "its own thread"},
    {"getppid", "its parent, to tell it is there"},
    {"getuid", "its own identity"},
    {"geteuid", "its own identity"},
    {"getgid", "its own identity"},
    {"getegid", "its own identity"},
    {"sched_yield", "the C library's locks"},
    {"futex", "the C library's locks"},
    {"getrandom", "SQLite's and the key derivation's random numbers"},
    {"set_robust_list", "the C library's threads"},
    {"rseq", "the C library's threads"},
    {"prctl", "a sanitizer's question", Holds::OneOf, 0, kPrctlOptions},
    {"tgkill", "a signal to itself alone (raise, abort)", Holds::OwnProcess, 0},
    {"exit", "its end"},
    {"exit_group", "its end"},
};
// clang-format on

// The calls the filter lets through, each once: kAllowedCalls.
std::span<const AllowedCall> allowedCalls() noexcept;

// Confines the calling process for good, once it holds only its link and
// standard streams pointing at /dev/null: every other descriptor closed, no
// new privileges, no file it writes may grow, few descriptors, an address
// space sized for what a read takes, no core file, each of those limits
// with its hard limit at its soft one; a fault that ends it by its signal;
// and the system call filter of kAllowedCalls. Gives 0, or the errno value
// the kernel refused the filter with: the process then goes on without it
// (an export is worth more to the user than none), and says so to the
// program. Never raises.
// allowFileBytes: the largest table file the address space is to allow
// for at first (the program lifts the limit from outside for a larger one).
int confine(std::uint64_t allowFileBytes) noexcept;

}  // namespace ReaderConfinement
