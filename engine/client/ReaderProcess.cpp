#include "client/ReaderProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "ground/ReaderLaunch.h"
#include "ground/ReaderLimits.h"
#include "ground/Wire.h"

namespace {

// The program's own file, whatever its path (it may have been replaced or
// removed since the program started).
constexpr const char* kProgramFile = "/proc/self/exe";

// A sanitized reader reports a fault of its own code by its exit status.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

ReaderProcess::ReaderProcess(std::uint64_t allowFileBytes) : allowedFileBytes_(allowFileBytes) {
    if (!ReaderLaunch::entryChecked())
        throw std::system_error(ENOEXEC, std::generic_category(),
                                "the program's main does not call serveIfStartedAsTableReader");
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make its link");
    UniqueFd programEnd(ends[0]);
    UniqueFd readerEnd(ends[1]);
    // Room for the batches asked ahead (RecordStream), so that the reader
    // writes each in one go while the program takes another in; set here,
    // the reader makes no call for it. A system that allows less keeps its own.
    const int batchesRoom = static_cast<int>(4 * ReaderLimits::kBatchBytes);
    setsockopt(readerEnd.get(), SOL_SOCKET, SO_SNDBUF, &batchesRoom, sizeof batchesRoom);
    // Above the reader's own number, so that moving it there always makes
    // a new descriptor, one that stays open in the reader.
    UniqueFd handedOver(fcntl(readerEnd.get(), F_DUPFD_CLOEXEC, ReaderLaunch::kLinkFd + 1));
    if (handedOver.get() < 0)
        throw std::system_error(errno, std::generic_category(), "cannot make its link");

    // The program file itself, started afresh: nothing of this process (its
    // threads, its SQLite state, its open files) is in the reader.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    if (kSanitized) {
        for (const std::string name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* set = getenv(name.c_str());
            std::erase_if(environment,
                          [&](const std::string& entry) { return entry.starts_with(name + "="); });
            environment.push_back(name + "=" + (set ? std::string(set) + ":" : "") +
                                  "exitcode=" + std::to_string(ReaderLaunch::kSanitizerReport));
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char name[] = "vorn-table-reader";
    std::string argument = ReaderLaunch::kArgument;
    std::string allowance = std::to_string(allowFileBytes);
    char* argv[] = {name, argument.data(), allowance.data(), nullptr};

    SpawnActions spawn;
    if (posix_spawn_file_actions_adddup2(&spawn.actions, handedOver.get(), ReaderLaunch::kLinkFd) !=
            0 ||
        posix_spawn_file_actions_addclosefrom_np(&spawn.actions, ReaderLaunch::kLinkFd + 1) != 0)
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
    if (kSanitized && WIFEXITED(status) && WEXITSTATUS(status) == ReaderLaunch::kSanitizerReport) {
        static const char message[] = "vorn: the table reader's sanitizer reported a fault\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        std::abort();
    }
}

bool ReaderProcess::send(const std::string& request, std::span<const int> descriptors) {
    return writeFrames(socket_.get(), {&request, 1}, descriptors);
}

FrameWait ReaderProcess::awaitConfined(const std::function<bool()>& stopWanted) {
    if (confined_) return FrameWait::Frame;
    std::string frame;
    const FrameWait wait = replies_->next(frame, stopWanted, 64);
    if (wait != FrameWait::Frame) return wait;
    int refused = 0;
    try {
        refused = ReaderLaunch::filterRefusedIn(frame);
    } catch (const MalformedWire&) {
        return FrameWait::Ended;
    }
    confined_ = true;
    if (refused != 0) {
        char message[160];
        const int length =
            std::snprintf(message, sizeof message,
                          "vorn: the table reader runs without its system call filter: %s\n",
                          std::strerror(refused));
        if (length > 0) {
            [[maybe_unused]] const ssize_t written =
                write(STDERR_FILENO, message, static_cast<std::size_t>(length));
        }
    }
    return FrameWait::Frame;
}

bool ReaderProcess::allowMemoryFor(std::uint64_t fileBytes) {
    if (fileBytes <= allowedFileBytes_) return true;
    // The reader sets its own limit as it confines itself: lifted before,
    // it would be set lower again. A reader gone fails the request instead.
    if (awaitConfined({}) != FrameWait::Frame) return true;
    rlimit now{};
    if (prlimit(pid_, RLIMIT_AS, nullptr, &now) != 0) return false;
    if (now.rlim_max == RLIM_INFINITY) {
        // Unlimited (a sanitized build).
        allowedFileBytes_ = fileBytes;
        return true;
    }
    const std::uint64_t more = ReaderLimits::kMemoryPerFileByte * (fileBytes - allowedFileBytes_);
    if (fileBytes > ReaderLaunch::kMostFileBytesAllowed || more >= RLIM_INFINITY - now.rlim_max)
        return false;
    const rlimit lifted{now.rlim_max + more, now.rlim_max + more};
    if (prlimit(pid_, RLIMIT_AS, &lifted, nullptr) != 0) return false;
    allowedFileBytes_ = fileBytes;
    return true;
}

FrameWait ReaderProcess::receive(std::string& reply, const std::function<bool()>& stopWanted,
                                 std::uint64_t maxSize) {
    if (const FrameWait wait = awaitConfined(stopWanted); wait != FrameWait::Frame) return wait;
    return replies_->next(reply, stopWanted, maxSize);
}
