#include "ThrowawayChild.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

ChildOutcome runInThrowawayChild(const std::function<void()>& work) noexcept {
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
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ChildOutcome::NotStarted;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Completed
                                                         : ChildOutcome::Died;
}
