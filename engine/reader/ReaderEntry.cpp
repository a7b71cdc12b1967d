/*
 * Turns a process started with the reader's argument into the table reader, answering framed
 * requests on its link until the link ends. The order is fixed: the link is checked, the service
 * warmed up, the process confined, and the confinement's outcome sent before any request is read.
 * Serving ends in _exit, never in a return to main.
 */
#include "reader/ReaderEntry.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdint>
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
    return getsockopt(ReaderLaunch::kLinkFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.pid == getppid();
}

[[noreturn]] void serve(std::uint64_t allowFileBytes) {
    prctl(PR_SET_NAME, "vorn-reader");
    // Set before the parent is checked: a parent already dead sends no signal, but getppid() then
    // no longer matches the link's peer and the check fails.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!linkedToParent()) {
        static const char message[] =
            "vorn: the table reader is started by the program itself, not by hand\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(2);
    }
    for (int stop : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) signal(stop, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Has to precede confine(), whose filter lets no file be opened: SQLite seeds its random
    // numbers from the system's device here.
    ReaderService::warmUp();
    const int filterRefused = ReaderConfinement::confine(allowFileBytes);
    try {
        const std::string confined = ReaderLaunch::confinedFrame(filterRefused);
        ReaderService service;
        const auto reply = [](std::span<const std::string> frames) {
            return writeFrames(ReaderLaunch::kLinkFd, frames);
        };
        if (!reply({&confined, 1})) _exit(0);
        FrameReceiver requests(ReaderLaunch::kLinkFd);
        std::string request;
        const auto take = [&requests] { return requests.takeDescriptor(); };
        while (requests.next(request, {}, ReaderLimits::kLargestRequest) == FrameWait::Frame) {
            const bool served = service.handle(request, take, reply);
            // A request may hold passwords.
            explicit_bzero(request.data(), request.size());
            // A malformed request or a reply that could not be written ends the reader, still with
            // status 0.
            if (!served) break;
        }
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

// The file size a reader is started allowing for, as its argument gives it.
std::uint64_t allowanceIn(const char* argument) {
    std::uint64_t bytes = 0;
    const char* end = argument + std::strlen(argument);
    const auto [at, failed] = std::from_chars(argument, end, bytes);
    // The whole argument must be a number that fits 64 bits: "4096" is taken, while "", "12x" and
    // "-1" give the default.
    if (failed != std::errc() || at != end) return ReaderLaunch::kFileBytesAllowedAtStart;
    return std::min(bytes, ReaderLaunch::kMostFileBytesAllowed);
}

}  // namespace

void serveIfStartedAsTableReader(int argc, char** argv) {
    if ((argc == 2 || argc == 3) && argv != nullptr &&
        std::strcmp(argv[1], ReaderLaunch::kArgument) == 0)
        serve(argc == 3 ? allowanceIn(argv[2]) : ReaderLaunch::kFileBytesAllowedAtStart);
    ReaderLaunch::noteEntryChecked();
}
