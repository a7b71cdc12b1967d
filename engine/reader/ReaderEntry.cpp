/*
 * Turns the process into the table reader when its one argument says so, and otherwise lets main
 * go on. The reader checks its link, settles its signals and limits, confines itself, and only
 * then reads requests, answering each over the same socket until the link ends or the service
 * declines to go on.
 */
#include "reader/ReaderEntry.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <span>
#include <string>

#include "ground/Frames.h"
#include "ground/ReaderLaunch.h"
#include "ground/ReaderLimits.h"
#include "reader/ReaderConfinement.h"
#include "reader/ReaderService.h"

namespace {

// Whether the link is a socket the parent process made (it may be gone
// already).
bool linkedToParent() {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    // The credentials of a socket pair are those of the process that made it, so they still give
    // the parent's pid when this process holds the other end.
    return getsockopt(ReaderLaunch::kLinkFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.pid == getppid();
}

[[noreturn]] void serve() {
    prctl(PR_SET_NAME, "vorn-reader");
    // Set before the parent is checked: had the parent died earlier, no signal would come, but
    // getppid would give another pid and the check fails.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!linkedToParent()) {
        static const char message[] =
            "vorn: the table reader is started by the program itself, not by hand\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(2);
    }
    for (int stop : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) signal(stop, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // A fault leaves no core file behind.
    struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
    // Has to come before confine, whose filter refuses calls that name a path, such as open.
    ReaderService::warmUp();
    ReaderConfinement::confine();
    try {
        ReaderService service(ReaderConfinement::allowMemoryFor);
        const auto reply = [](std::span<const std::string> frames) {
            return writeFrames(ReaderLaunch::kLinkFd, frames);
        };
        FrameReceiver requests(ReaderLaunch::kLinkFd);
        std::string request;
        const auto take = [&requests] { return requests.takeDescriptor(); };
        while (requests.next(request, {}, ReaderLimits::kLargestRequest) == FrameWait::Frame) {
            const bool served = service.handle(request, take, reply);
            // A request may hold passwords.
            explicit_bzero(request.data(), request.size());
            if (!served) break;
        }
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

}  // namespace

void serveIfStartedAsTableReader(int argc, char** argv) {
    if (argc == 2 && argv != nullptr && std::strcmp(argv[1], ReaderLaunch::kArgument) == 0) serve();
    ReaderLaunch::noteEntryChecked();
}
