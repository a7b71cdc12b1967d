#include "ThrowawayChild.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "InterruptHook.h"
#include "TableFileProbe.h"

namespace {

// How often a wait looks at the hook: a stop is acted on within this.
constexpr std::chrono::milliseconds kLookEvery{100};

ChildOutcome endedAs(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ChildOutcome::NotStarted;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Completed
                                                         : ChildOutcome::Died;
}

ChildOutcome killed(pid_t pid, ChildOutcome outcome) {
    const int error = errno;
    kill(pid, SIGKILL);
    endedAs(pid);
    errno = error;
    return outcome;
}

}  // namespace

ChildOutcome runInThrowawayChild(const std::function<void()>& work, const InterruptHook* hook,
                                 std::chrono::milliseconds limit) noexcept {
    // The child holds the pipe's writing end until it ends: then the reading
    // end reports a hang-up, which a wait with a timeout can look for.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return ChildOutcome::NotStarted;
    UniqueFd watching(ends[0]);
    UniqueFd held(ends[1]);
    pid_t pid = fork();
    if (pid < 0) return ChildOutcome::NotStarted;
    if (pid == 0) {
        // The child dies of a fault quietly: none of this program's handlers
        // (a crash reporter) runs in it, and no core file is left in the
        // working folder.
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP})
            signal(fault, SIG_DFL);
        struct rlimit noCore {};
        setrlimit(RLIMIT_CORE, &noCore);
        try {
            work();
        } catch (...) {
        }
        _exit(0);
    }
    held.reset();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (hook != nullptr && hook->stopRequested()) return killed(pid, ChildOutcome::Stopped);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return killed(pid, ChildOutcome::Overran);
        pollfd ended{.fd = watching.get(), .events = POLLIN, .revents = 0};
        const int ready = poll(&ended, 1, static_cast<int>(std::min(left, kLookEvery).count()));
        if (ready > 0) return endedAs(pid);
        if (ready < 0 && errno != EINTR) return killed(pid, ChildOutcome::NotStarted);
    }
}
