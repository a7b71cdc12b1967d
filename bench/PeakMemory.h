#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The peak resident memory of a program and of the processes it starts
// (its table reader), read while they run. The figure a parent gets when it
// reaps a process is no measure of the reader: a process started with
// posix_spawn counts the memory its parent had when it started, since the
// kernel keeps the high-water mark of the address space it leaves at exec.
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

// The processes pid started and has not reaped yet (pid's main thread's).
inline std::vector<pid_t> childrenOf(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::ifstream list("/proc/" + id + "/task/" + id + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) children.push_back(child);
    return children;
}

// Follows a running program and the processes it starts, from construction
// until stop(), looking at them every 2 ms on a thread of its own, and keeps
// the largest peak seen of the program and of any one of its children. A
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
    long largestChildKiB() const { return childKiB_; }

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
        for (const pid_t child : childrenOf(program_))
            childKiB_ = std::max(childKiB_, ofProcess(child));
    }

    pid_t program_;
    long programKiB_ = 0;
    long childKiB_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace PeakMemory
