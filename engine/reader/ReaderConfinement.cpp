#include "reader/ReaderConfinement.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ground/ReaderLimits.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space for its shadow: a
// limit on the address space would end it at its start.
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif

// What the reader had mapped when it was confined; 0 while unconfined.
std::uint64_t baseAddressSpace = 0;
// The limit on its address space as last set: raised only for a table that
// needs more, without asking the system for it each time.
std::uint64_t addressSpaceLimit = 0;

// The bytes of address space the process has mapped, from its own record
// (read before the filter forbids opening it); 0 when it cannot be read.
std::uint64_t mappedBytes() noexcept {
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr) return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

void setLimit(int resource, rlim_t soft, rlim_t hard) noexcept {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// Every call the reader makes while it serves, and nothing else. Calls that
// name a path (open, stat) are refused: the descriptors it holds are all
// it may reach.
// clang-format off
constexpr const char* kAllowedCalls[] = {
    // its descriptors and its link
    "read", "readv", "pread64", "preadv", "write", "writev", "lseek", "close", "fstat", "fcntl",
    "dup", "recvmsg", "recvfrom", "sendmsg", "sendto", "poll", "ppoll",
    // a pipe of its own, which the sanitizers write memory into to learn
    // whether it can be read
    "pipe2",
    // memory, and keeping the pages of keys out of swap
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise", "mlock", "munlock",
    // signals, time, its own identity
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall",
    "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday", "time",
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "sched_yield",
    "futex", "getrandom", "set_robust_list", "rseq",
    // its end
    "exit", "exit_group",
};
// clang-format on

bool allow(scmp_filter_ctx filter, const char* call, unsigned count = 0,
           const scmp_arg_cmp* conditions = nullptr) {
    const int number = seccomp_syscall_resolve_name(call);
    // A call this machine does not have is made by nobody.
    if (number == __NR_SCMP_ERROR) return true;
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, number, count, conditions) == 0;
}

// Installs the filter; 0 or why it failed (an errno value).
int installFilter() noexcept {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) return ENOMEM;
    bool built = true;
    for (const char* call : kAllowedCalls) built = built && allow(filter, call);
    // The status of a descriptor: the C library asks it through the calls
    // that take a path, given an empty one.
    const scmp_arg_cmp emptyPathAt3 = SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH);
    const scmp_arg_cmp emptyPathAt2 = SCMP_A2(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH);
    built = built && allow(filter, "newfstatat", 1, &emptyPathAt3) &&
            allow(filter, "statx", 1, &emptyPathAt2);
    // Its own limits, its name and its death with its parent; signals to
    // itself alone (raise, abort).
    const scmp_arg_cmp self = SCMP_A0(SCMP_CMP_EQ, 0);
    built = built && allow(filter, "prlimit64", 1, &self);
    for (int option : {PR_SET_NAME, PR_SET_PDEATHSIG, PR_GET_DUMPABLE}) {
        const scmp_arg_cmp which = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option));
        built = built && allow(filter, "prctl", 1, &which);
    }
    const scmp_arg_cmp ownProcess = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()));
    built = built && allow(filter, "tgkill", 1, &ownProcess);
    const int failed = built ? -seccomp_load(filter) : EINVAL;
    seccomp_release(filter);
    return failed;
}

}  // namespace

namespace ReaderConfinement {

void confine() noexcept {
    // Nothing it starts gains rights it does not have, and the filter
    // needs no privilege of its own.
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // A write that would grow a file fails instead of ending the reader.
    signal(SIGXFSZ, SIG_IGN);
    // A fault ends the reader by its signal, and the program reports the
    // table being read as damaged. No handler runs first: a sanitizer's
    // would take a fault of SQLite's code, which it does not see into, for
    // one of the reader's own and end the program (the reader's own code's
    // faults it reports before they happen).
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) signal(fault, SIG_DFL);
    setLimit(RLIMIT_FSIZE, 0, 0);
    setLimit(RLIMIT_NOFILE, ReaderLimits::kMostDescriptors, ReaderLimits::kMostDescriptors);
    if (kAddressSpaceLimited) {
        baseAddressSpace = mappedBytes();
        if (baseAddressSpace == 0) baseAddressSpace = std::uint64_t{1} << 30;
        addressSpaceLimit = baseAddressSpace + ReaderLimits::kMemoryHeadroom;
        setLimit(RLIMIT_AS, addressSpaceLimit, RLIM_INFINITY);
    }
    if (const int failed = installFilter(); failed != 0) {
        char message[160];
        const int length =
            std::snprintf(message, sizeof message,
                          "vorn: the table reader runs without its system call filter: %s\n",
                          std::strerror(failed));
        if (length > 0) {
            [[maybe_unused]] const ssize_t written =
                write(STDERR_FILENO, message, static_cast<std::size_t>(length));
        }
    }
}

void allowMemoryFor(std::uint64_t fileSize) noexcept {
    if (baseAddressSpace == 0) return;
    const std::uint64_t wanted = baseAddressSpace + ReaderLimits::kMemoryHeadroom +
                                 ReaderLimits::kMemoryPerFileByte * fileSize;
    if (wanted <= addressSpaceLimit || wanted >= RLIM_INFINITY) return;
    const rlimit limit{wanted, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) == 0) addressSpaceLimit = wanted;
}

}  // namespace ReaderConfinement
