// Measures vorn-export on one large table against the sqlite3 shell writing
// the same table as tab-separated text (`sqlite3 -tabs -header FILE "select
// * from big"` into a file), and vorn-export's peak memory as the table grows.
//
// Usage: shell_benchmark [ROWS] [ROUNDS] [PROGRAM]   (default 1000000, 7)
// PROGRAM defaults to the vorn-export built beside this program. The sqlite3
// shell must be on the PATH (Debian package sqlite3; scripts/install-deps.sh
// --bench). Runs the two alternately and prints each one's median wall and
// processor time (user and system, the table reader included), the ratio of
// the medians and the median of the rounds' ratios; then the peak resident
// memory of vorn-export and of its table reader in an export of 1,000 rows
// and of ROWS (runs of their own, untimed).

#include <fcntl.h>
#include <sqlite3.h>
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

#include "BenchmarkAlias.h"
#include "PeakMemory.h"

namespace fs = std::filesystem;

namespace {

void check(int result, sqlite3* db, const char* what) {
    if (result != SQLITE_OK && result != SQLITE_DONE) {
        std::fprintf(stderr, "shell_benchmark: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A table "big" of records rows in eight columns, one of each kind of value
// text the export writes.
void makeTable(const fs::path& file, long records) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db,
                       "CREATE TABLE big (Id INTEGER, Name VARCHAR(40), Amount DECIMAL(10,2),"
                       " Price FLOAT, Placed DATETIME, Due DATE, Active BOOLEAN, Notes MEMO);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO big VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                             nullptr),
          db, "prepare");
    for (long i = 0; i < records; ++i) {
        const std::string name = "Customer number " + std::to_string(i);
        const std::string amount = std::to_string(i % 100000) + "." + std::to_string(i % 100);
        const std::string due =
            "2026-" + std::to_string(10 + i % 3) + "-" + std::to_string(10 + i % 19);
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, amount.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, static_cast<double>(i) * 0.37);
        sqlite3_bind_text(insert, 5, "2026-05-04 09:30:15", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, due.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 7, static_cast<int>(i % 2));
        sqlite3_bind_text(insert, 8, "First line\nsecond\tline with \"quotes\"", -1, SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

struct Run {
    double wallSeconds = 0;
    double processorSeconds = 0;
    // Only when watched: the peak resident memory of the program and of its
    // table reader.
    long programKiB = 0;
    long readerKiB = 0;
};

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs argv with standard output into outFile (or /dev/null) and standard
// error to /dev/null; ends this program when it fails. The times include
// the processes it started and waited for (vorn-export's table reader).
// watchMemory: also follow the memory of the program and its children, at
// some cost to the times.
Run runProgram(const std::vector<std::string>& argv, const fs::path& outFile,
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
        std::fprintf(stderr, "shell_benchmark: %s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return {.wallSeconds = wall,
            .processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime),
            .programKiB = memory ? memory->programKiB() : 0,
            .readerKiB = memory ? memory->readerKiB() : 0};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Run exportInto(const std::string& program, const fs::path& folder, bool watchMemory = false) {
    fs::remove_all(folder);
    return runProgram({program, "--quiet", folder.string()}, {}, watchMemory);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string program =
        argc > 3 ? std::string(argv[3])
                 : (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vorn-export")
                       .string();
    const BenchmarkAlias alias("shell_benchmark");
    const fs::path& root = alias.root();
    const fs::path table = alias.data() / "big.db";

    makeTable(table, 1000);
    const Run small = exportInto(program, root / "small", true);
    fs::remove(table);
    makeTable(table, rows);
    const Run large = exportInto(program, root / "large", true);
    fs::remove_all(root / "large");

    std::vector<double> programWall, programProcessor, shellWall, shellProcessor, ratios;
    for (int round = 0; round < rounds; ++round) {
        const Run byProgram = exportInto(program, root / "out");
        const Run byShell =
            runProgram({"sqlite3", "-tabs", "-header", table.string(), "select * from big"},
                       root / "shell.txt");
        programWall.push_back(byProgram.wallSeconds);
        programProcessor.push_back(byProgram.processorSeconds);
        shellWall.push_back(byShell.wallSeconds);
        shellProcessor.push_back(byShell.processorSeconds);
        ratios.push_back(byProgram.wallSeconds / byShell.wallSeconds);
    }
    std::printf("rows: %ld in 8 columns, rounds: %d, output %ju bytes (shell %ju)\n", rows, rounds,
                static_cast<std::uintmax_t>(fs::file_size(root / "out" / "big.txt")),
                static_cast<std::uintmax_t>(fs::file_size(root / "shell.txt")));
    std::printf("  vorn-export:  median %.3f s, processor %.3f s\n", median(programWall),
                median(programProcessor));
    std::printf("  sqlite3:      median %.3f s, processor %.3f s\n", median(shellWall),
                median(shellProcessor));
    std::printf("  ratio: %.2f (processor %.2f), median of the rounds' ratios %.2f\n",
                median(programWall) / median(shellWall),
                median(programProcessor) / median(shellProcessor), median(ratios));
    std::printf("  peak memory at 1000 rows: vorn-export %ld KiB, table reader %ld KiB\n",
                small.programKiB, small.readerKiB);
    std::printf("  peak memory at %ld rows: vorn-export %ld KiB, table reader %ld KiB\n", rows,
                large.programKiB, large.readerKiB);
    return 0;
}
