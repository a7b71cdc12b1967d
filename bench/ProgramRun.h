#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PeakMemory.h"

// A whole program run as the benchmarks time it, and the median they take.
namespace program_run {

struct Run {
    double wallSeconds = 0;
    // User and system time of the program and every process it started
    // and waited for (vorn-export's table readers).
    double processorSeconds = 0;
    // Peak resident memory of the program and of its largest table reader,
    // when watched.
    long programKiB = 0;
    long readerKiB = 0;
};

// The wall and processor times of a program's runs, to take medians of.
struct Figures {
    std::vector<double> wall;
    std::vector<double> processor;

    void add(const Run& run) {
        wall.push_back(run.wallSeconds);
        processor.push_back(run.processorSeconds);
    }
};

inline double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs argv with standard output into outFile (or /dev/null) and standard
// error to /dev/null; ends this program when it fails. watchMemory: also
// follow the memory of the program and its readers, at some cost to the
// times.
inline Run runProgram(const std::vector<std::string>& argv, const std::filesystem::path& outFile,
                      bool watchMemory = false) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        const int out =
            outFile.empty() ? null : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    std::optional<PeakMemory::Watch> memory;
    if (watchMemory) memory.emplace(child);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (memory) memory->stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchmark: %s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return {.wallSeconds = wall,
            .processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime),
            .programKiB = memory ? memory->programKiB() : 0,
            .readerKiB = memory ? memory->readerKiB() : 0};
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace program_run
