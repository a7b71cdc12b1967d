#include "InjectedCalls.h"

#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kScratchSize = 1 << 16;

// Waits for the traced process to stop; false when it ended instead.
bool awaitStop(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, __WALL) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFSTOPPED(status);
}

}  // namespace

InjectedCalls::InjectedCalls(pid_t pid) : pid_(pid) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("cannot trace the process: ") + std::strerror(errno));
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || !awaitStop(pid) ||
        ptrace(PTRACE_GETREGS, pid, nullptr, &saved_) != 0) {
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        throw std::runtime_error("cannot stop the process");
    }
    // Stopped inside a wait, it stands just after its system call
    // instruction (0f 05), which every injected call runs again.
    errno = 0;
    const long word = ptrace(PTRACE_PEEKTEXT, pid, saved_.rip - 2, nullptr);
    if (errno != 0 || (word & 0xffff) != 0x050f || static_cast<long>(saved_.orig_rax) < 0) {
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        throw std::runtime_error("the process is not waiting in a system call");
    }
    syscallAt_ = saved_.rip - 2;
}

InjectedCalls::~InjectedCalls() {
    if (ended_) return;
    // The interrupted wait is made again, as after any signal.
    ptrace(PTRACE_SETREGS, pid_, nullptr, &saved_);
    ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
}

std::optional<long> InjectedCalls::call(long number, std::array<unsigned long, 6> args) {
    if (ended_) return std::nullopt;
    user_regs_struct regs = saved_;
    regs.rip = syscallAt_;
    regs.rax = static_cast<unsigned long>(number);
    // Not inside a system call: the kernel restarts nothing.
    regs.orig_rax = ~0UL;
    regs.rdi = args[0];
    regs.rsi = args[1];
    regs.rdx = args[2];
    regs.r10 = args[3];
    regs.r8 = args[4];
    regs.r9 = args[5];
    if (ptrace(PTRACE_SETREGS, pid_, nullptr, &regs) != 0 ||
        ptrace(PTRACE_SINGLESTEP, pid_, nullptr, nullptr) != 0 || !awaitStop(pid_) ||
        ptrace(PTRACE_GETREGS, pid_, nullptr, &regs) != 0) {
        ended_ = true;
        return std::nullopt;
    }
    return static_cast<long>(regs.rax);
}

unsigned long InjectedCalls::place(const void* bytes, std::size_t size) {
    if (scratch_ == 0) {
        const std::optional<long> mapped = call(SYS_mmap, {0, kScratchSize, PROT_READ | PROT_WRITE,
                                                           MAP_PRIVATE | MAP_ANONYMOUS, ~0UL, 0});
        if (!mapped || (*mapped < 0 && *mapped > -4096)) return 0;
        scratch_ = static_cast<unsigned long>(*mapped);
    }
    if (size > kScratchSize - scratchUsed_) return 0;
    const unsigned long at = scratch_ + scratchUsed_;
    const iovec local{const_cast<void*>(bytes), size};
    const iovec remote{reinterpret_cast<void*>(at), size};
    if (process_vm_writev(pid_, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) return 0;
    // Each placed thing on a boundary of its own.
    scratchUsed_ += (size + 15) & ~std::size_t{15};
    return at;
}

std::string InjectedCalls::read(unsigned long address, std::size_t size) const {
    std::string bytes(size, '\0');
    const iovec local{bytes.data(), size};
    const iovec remote{reinterpret_cast<void*>(address), size};
    if (process_vm_readv(pid_, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) return {};
    return bytes;
}

std::vector<sock_filter> InjectedCalls::filter() const {
    const long count = ptrace(PTRACE_SECCOMP_GET_FILTER, pid_, 0, nullptr);
    if (count <= 0) return {};
    std::vector<sock_filter> instructions(static_cast<std::size_t>(count));
    if (ptrace(PTRACE_SECCOMP_GET_FILTER, pid_, 0, instructions.data()) != count) return {};
    return instructions;
}
