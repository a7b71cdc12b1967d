#include "ReaderProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "ReaderConfinement.h"
#include "ReaderEntry.h"
#include "ReaderLimits.h"
#include "ReaderService.h"

namespace {

// The reader's end of the link in the reader.
constexpr int kLinkFd = 3;
// The one argument the program file is started with to serve as the table
// reader and nothing else. Nothing inherited (the environment, a descriptor
// left open) chooses the mode: a process started with it is a reader only
// when its link is a socket its parent made.
constexpr const char* kReaderArgument = "--serve-as-table-reader";
// The program's own file, whatever its path (it may have been replaced or
// removed since the program started).
constexpr const char* kProgramFile = "/proc/self/exe";

#if defined(__SANITIZE_ADDRESS__)
// In a sanitized build a sanitizer's report ends the reader with this
// status, and the program then aborts: a fault of the reader's own code
// must not pass for a damaged file.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kSanitizerReport = 86;

// Whether the link is a socket the parent process made (it may be gone
// already).
bool linkedToParent() {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(kLinkFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.pid == getppid();
}

[[noreturn]] void serve() {
    prctl(PR_SET_NAME, "vorn-reader");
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
    ReaderService::warmUp();
    ReaderConfinement::confine();
    try {
        ReaderService service(ReaderConfinement::allowMemoryFor);
        const auto reply = [](std::span<const std::string> frames) {
            return writeFrames(kLinkFd, frames);
        };
        FrameReceiver requests(kLinkFd);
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

// Set once main has checked whether it was started as the reader: a
// program whose main does not check would run its whole self as the reader.
std::atomic<bool> entryChecked{false};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

void serveIfStartedAsTableReader(int argc, char** argv) {
    if (argc == 2 && argv != nullptr && std::strcmp(argv[1], kReaderArgument) == 0) serve();
    entryChecked = true;
}

ReaderProcess::ReaderProcess() {
    if (!entryChecked)
        throw std::system_error(ENOEXEC, std::generic_category(),
                                "the program's main does not call serveIfStartedAsTableReader");
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make its link");
    UniqueFd programEnd(ends[0]);
    UniqueFd readerEnd(ends[1]);
    // Above the reader's own number, so that moving it there always makes
    // a new descriptor, one that stays open in the reader.
    UniqueFd handedOver(fcntl(readerEnd.get(), F_DUPFD_CLOEXEC, kLinkFd + 1));
    if (handedOver.get() < 0)
        throw std::system_error(errno, std::generic_category(), "cannot make its link");

    // The program file itself, started afresh: nothing of this process (its
    // threads, its SQLite state, its open files) is in the reader.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    if (kSanitized) {
        for (const std::string name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* set = getenv(name.c_str());
            std::erase_if(environment, [&](const std::string& entry) {
                return entry.starts_with(name + "=");
            });
            environment.push_back(name + "=" + (set ? std::string(set) + ":" : "") +
                                  "exitcode=" + std::to_string(kSanitizerReport));
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char name[] = "vorn-table-reader";
    std::string argument = kReaderArgument;
    char* argv[] = {name, argument.data(), nullptr};

    SpawnActions spawn;
    if (posix_spawn_file_actions_adddup2(&spawn.actions, handedOver.get(), kLinkFd) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&spawn.actions, kLinkFd + 1) != 0)
        throw std::system_error(ENOMEM, std::generic_category(), "cannot start it");
    const int failed = posix_spawn(&pid_, kProgramFile, &spawn.actions, nullptr, argv, envp.data());
    if (failed != 0)
        throw std::system_error(failed, std::generic_category(),
                                std::string("cannot start the program file ") + kProgramFile);
    socket_ = std::move(programEnd);
    replies_.emplace(socket_.get());
}

ReaderProcess::~ReaderProcess() {
    socket_.reset();
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (kSanitized && WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerReport) {
        static const char message[] = "vorn: the table reader's sanitizer reported a fault\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        std::abort();
    }
}

bool ReaderProcess::send(const std::string& request, std::span<const int> descriptors) {
    return writeFrames(socket_.get(), {&request, 1}, descriptors);
}

FrameWait ReaderProcess::receive(std::string& reply, const std::function<bool()>& stopWanted,
                                 std::uint64_t maxSize) {
    return replies_->next(reply, stopWanted, maxSize);
}
