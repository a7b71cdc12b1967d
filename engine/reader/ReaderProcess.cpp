#include "ReaderProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "TableReaderService.h"

namespace {

// A request is a path and the session's passwords.
constexpr std::uint64_t kMaxRequest = std::uint64_t{1} << 26;
// The reader's end of the link in the reader.
constexpr int kLinkFd = 3;
// Set in the reader's environment: the program's process id. The program
// file started with it serves as the table reader and nothing else.
constexpr const char* kReaderVariable = "VORN_TABLE_READER_OF";

#if defined(__SANITIZE_ADDRESS__)
// In a sanitized build a sanitizer's report ends the reader with this
// status, and the program then aborts: a fault of the reader's own code
// must not pass for a damaged file.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kSanitizerReport = 86;

[[noreturn]] void serve(pid_t program) {
    prctl(PR_SET_NAME, "vorn-reader");
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Not started by the program named (or that program is gone already).
    if (getppid() != program) _exit(1);
    for (int stop : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) signal(stop, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // A fault leaves no core file behind.
    struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
    try {
        TableReaderService service;
        const auto reply = [](std::span<const std::string> frames) {
            return writeFrames(kLinkFd, frames);
        };
        FrameReader requests(kLinkFd);
        std::string request;
        while (requests.next(request, {}, kMaxRequest) == FrameWait::Frame) {
            const bool served = service.handle(request, reply);
            // A request may hold passwords.
            explicit_bzero(request.data(), request.size());
            if (!served) break;
        }
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

// Runs before main (and before anything of the program starts) in every
// program that can start a reader: started as one, it serves and ends.
__attribute__((constructor)) void serveWhenStartedAsReader() {
    const char* program = getenv(kReaderVariable);
    if (program == nullptr) return;
    char* end = nullptr;
    const long id = std::strtol(program, &end, 10);
    if (end == program || *end != '\0' || id <= 0) _exit(1);
    serve(static_cast<pid_t>(id));
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

ReaderProcess::ReaderProcess() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category());
    UniqueFd programEnd(ends[0]);
    UniqueFd readerEnd(ends[1]);
    // Above the reader's own number, so that moving it there always makes
    // a new descriptor, one that stays open in the reader.
    UniqueFd handedOver(fcntl(readerEnd.get(), F_DUPFD_CLOEXEC, kLinkFd + 1));
    if (handedOver.get() < 0) throw std::system_error(errno, std::generic_category());

    // The program file itself, started afresh: nothing of this process (its
    // threads, its SQLite state, its open files) is in the reader.
    std::vector<std::string> environment;
    const std::string variable = std::string(kReaderVariable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with(variable)) environment.emplace_back(*entry);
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
    environment.push_back(std::string(kReaderVariable) + "=" + std::to_string(getpid()));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char name[] = "vorn-table-reader";
    char* argv[] = {name, nullptr};

    SpawnActions spawn;
    if (posix_spawn_file_actions_adddup2(&spawn.actions, handedOver.get(), kLinkFd) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&spawn.actions, kLinkFd + 1) != 0)
        throw std::system_error(ENOMEM, std::generic_category());
    const int failed =
        posix_spawn(&pid_, "/proc/self/exe", &spawn.actions, nullptr, argv, envp.data());
    if (failed != 0) throw std::system_error(failed, std::generic_category());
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

bool ReaderProcess::send(const std::string& request) {
    return writeFrames(socket_.get(), {&request, 1});
}

FrameWait ReaderProcess::receive(std::string& reply, const std::function<bool()>& stopWanted,
                                 std::uint64_t maxSize) {
    return replies_->next(reply, stopWanted, maxSize);
}
