#include "reader/ReaderConfinement.h"

#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "ground/ReaderLaunch.h"
#include "ground/ReaderLimits.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space for its shadow: a
// limit on the address space would end it at its start.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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

// A limit the process cannot lift again: its hard limit is its soft one.
void setLimit(int resource, rlim_t limit) noexcept {
    const rlimit both{limit, limit};
    setrlimit(resource, &both);
}

// Closes every descriptor above the link: whatever the program or the
// reader's own start left open is not the reader's to hold.
void closeAllButLink() noexcept {
    constexpr int kFirst = ReaderLaunch::kLinkFd + 1;
#if defined(SYS_close_range)
    if (syscall(SYS_close_range, kFirst, ~0U, 0) == 0) return;
#endif
    // A kernel before 5.9 has no close_range.
    rlimit open{};
    const rlim_t end = getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY
                           ? open.rlim_cur
                           : 65536;
    for (rlim_t fd = kFirst; fd < end; ++fd) close(static_cast<int>(fd));
}

// Points the standard streams at /dev/null: the program's terminal, or its
// output (a manifest written to standard output), is not the reader's to
// read or write. A sanitized build keeps standard error for its reports.
void silenceStandardStreams() noexcept {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (kSanitized && stream == STDERR_FILENO) continue;
        // Without /dev/null nothing is left to write to at all.
        if (null < 0 || dup2(null, stream) < 0) close(stream);
    }
    if (null > STDERR_FILENO) close(null);
}

bool allow(scmp_filter_ctx filter, const ReaderConfinement::AllowedCall& allowed) {
    const int number = seccomp_syscall_resolve_name(allowed.call);
    // A call this machine does not have is made by nobody.
    if (number == __NR_SCMP_ERROR) return true;
    using ReaderConfinement::Holds;
    switch (allowed.holds) {
        case Holds::Anything:
            return seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0) == 0;
        case Holds::OwnProcess: {
            const scmp_arg_cmp own =
                SCMP_CMP(allowed.argument, SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()));
            return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, number, 1, &own) == 0;
        }
        case Holds::OneOf:
            for (const std::uint64_t value : allowed.values) {
                const scmp_arg_cmp equal = SCMP_CMP(allowed.argument, SCMP_CMP_EQ, value);
                if (seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, number, 1, &equal) != 0)
                    return false;
            }
            return true;
    }
    return false;
}

// Installs the filter; 0 or why it failed (an errno value).
int installFilter() noexcept {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) return ENOMEM;
    bool built = true;
    for (const ReaderConfinement::AllowedCall& allowed : ReaderConfinement::allowedCalls())
        built = built && allow(filter, allowed);
    const int failed = built ? -seccomp_load(filter) : EINVAL;
    seccomp_release(filter);
    return failed;
}

}  // namespace

namespace ReaderConfinement {

std::span<const AllowedCall> allowedCalls() noexcept {
    return kAllowedCalls;
}

int confine(std::uint64_t allowFileBytes) noexcept {
    closeAllButLink();
    silenceStandardStreams();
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
    setLimit(RLIMIT_FSIZE, 0);
    setLimit(RLIMIT_CORE, 0);
    setLimit(RLIMIT_NOFILE, ReaderLimits::kMostDescriptors);
    if (!kSanitized) {
        std::uint64_t base = mappedBytes();
        if (base == 0) base = std::uint64_t{1} << 30;
        setLimit(RLIMIT_AS, base + ReaderLimits::kMemoryHeadroom +
                                ReaderLimits::kMemoryPerFileByte * allowFileBytes);
    }
    return installFilter();
}

}  // namespace ReaderConfinement
