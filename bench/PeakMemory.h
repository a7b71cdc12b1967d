#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The peak resident memory of a program and of its table reader, read while
// they run. The figure a parent gets when it reaps a process is no measure
// of the reader: a process started with posix_spawn counts the memory its
// parent had when it started, since the kernel keeps the high-water mark of
// the address space it leaves at exec.
namespace PeakMemory {

// The peak resident memory (VmHWM) of process pid in KiB; 0 once it has
// ended or when it cannot be read.
inline long ofProcess(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The name process pid gives itself (its comm), empty once it has ended.
inline std::string nameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The processes pid started and has not reaped yet, from any of its threads
// (vorn-export --jobs starts a reader from each).
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

// The name the table reader gives itself first thing.
inline constexpr const char* kReaderName = "vorn-reader";

// Follows a running program and its table readers, from construction until
// stop(), looking at them every 2 ms on a thread of its own, and keeps the
// largest peak seen of the program and of any one reader. A child counts
// once it bears the reader's name: until it has started the program file
// anew it shares its parent's memory, and would show the parent's peak. A
// peak reached in a process's last 2 ms may go unseen; the reader's comes
// with its largest batch, not as it ends.
class Watch {
public:
    explicit Watch(pid_t program) : program_(program), thread_([this] { follow(); }) {}
    ~Watch() { stop(); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Valid after stop().
    long programKiB() const { return programKiB_; }
    long readerKiB() const { return readerKiB_; }

private:
    void follow() {
        while (!stopping_) {
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        look();
    }
    void look() {
        programKiB_ = std::max(programKiB_, ofProcess(program_));
        for (const pid_t child : childrenOf(program_)) {
            if (nameOf(child) == kReaderName) readerKiB_ = std::max(readerKiB_, ofProcess(child));
        }
    }

    pid_t program_;
    long programKiB_ = 0;
    long readerKiB_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace PeakMemory
