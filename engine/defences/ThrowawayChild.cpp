#include "ThrowawayChild.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "UniqueFd.h"

#ifdef VORN_FUZZ

ChildResult runInThrowawayChild(const std::function<std::string()>& work, std::chrono::milliseconds,
                                std::size_t maxOutput) noexcept {
    std::string output;
    try {
        output = work();
    } catch (...) {
        // A child whose work throws ends normally, having handed back nothing.
    }
    if (output.size() > maxOutput) return {ChildOutcome::Overran, 0, {}};
    return {ChildOutcome::Completed, 0, std::move(output)};
}

#else

namespace {

ChildResult endedAs(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {ChildOutcome::NotStarted, errno, {}};
    }
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Completed
                                                          : ChildOutcome::Died,
            0,
            {}};
}

// Ends the child and waits for it. Where the parent may not signal it (the
// confined table reader), the child ends itself: at its processor time
// limit, or at a write once its output is no longer read.
ChildResult killed(pid_t pid, UniqueFd& output, ChildOutcome outcome, int error = 0) {
    output.reset();
    kill(pid, SIGKILL);
    endedAs(pid);
    return {outcome, error, {}};
}

[[noreturn]] void runChild(const std::function<std::string()>& work, int out, pid_t parent,
                           std::chrono::milliseconds limit) {
    // A child whose parent was killed (it may be inside a step that never
    // ends) has nobody to hand its work to.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    // The child dies of a fault quietly: none of this program's handlers
    // (a crash reporter) runs in it, and no core file is left in the
    // working folder.
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP})
        signal(fault, SIG_DFL);
    struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
    // A child spinning on pages made to loop ends past its time limit, even
    // where nobody may signal it.
    const auto seconds =
        static_cast<rlim_t>(std::chrono::duration_cast<std::chrono::seconds>(limit).count() + 1);
    const struct rlimit processorTime { seconds, seconds + 1 };
    setrlimit(RLIMIT_CPU, &processorTime);
    try {
        const std::string output = work();
        for (std::size_t done = 0; done < output.size();) {
            const ssize_t written = write(out, output.data() + done, output.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
    } catch (...) {
    }
    _exit(0);
}

}  // namespace

ChildResult runInThrowawayChild(const std::function<std::string()>& work,
                                std::chrono::milliseconds limit, std::size_t maxOutput) noexcept {
    // The child writes its output into the pipe and holds its writing end
    // until it ends: then the reading end reports the end of the output,
    // which a wait with a timeout can look for.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {ChildOutcome::NotStarted, errno, {}};
    UniqueFd reading(ends[0]);
    UniqueFd writing(ends[1]);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return {ChildOutcome::NotStarted, errno, {}};
    if (pid == 0) runChild(work, writing.get(), parent, limit);
    writing.reset();
    try {
        std::string output;
        char chunk[65536];
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return killed(pid, reading, ChildOutcome::Overran);
            pollfd ready{.fd = reading.get(), .events = POLLIN, .revents = 0};
            const int count = poll(&ready, 1, static_cast<int>(left.count()));
            if (count < 0 && errno != EINTR)
                return killed(pid, reading, ChildOutcome::NotStarted, errno);
            if (count <= 0) continue;
            const ssize_t got = read(reading.get(), chunk, sizeof chunk);
            if (got < 0 && errno != EINTR)
                return killed(pid, reading, ChildOutcome::NotStarted, errno);
            if (got > 0) {
                output.append(chunk, static_cast<std::size_t>(got));
                if (output.size() > maxOutput) return killed(pid, reading, ChildOutcome::Overran);
            }
            if (got == 0) {
                ChildResult result = endedAs(pid);
                if (result.outcome == ChildOutcome::Completed) result.output = std::move(output);
                return result;
            }
        }
    } catch (...) {
        return killed(pid, reading, ChildOutcome::NotStarted, ENOMEM);
    }
}

#endif
