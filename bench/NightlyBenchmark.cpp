// Measures what syncing costs the nightly runs: vorn-export with --manifest,
// a first --update, and an --update after every table changed, each synced
// (the default) against --no-sync, which syncs nothing (as runs did before
// they synced), on an alias of many tables of about 64 KiB. Then counts the
// sync calls of an --update that changes nothing (with strace, when there).
//
// Usage: nightly_benchmark [TABLES] [ROUNDS]   (default 2000 and 5)
// The folders lie under /tmp: run it on a disk (a tmpfs syncs nothing).
// vorn-export is the one built beside this program.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchmarkAlias.h"
#include "BenchmarkTable.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRowsPerTable = 1000;

using benchmark_table::check;

// Each table's text file holds about 64 KiB: a thousand lines of 64 bytes.
void makeTables(const fs::path& folder, int tables) {
    for (int i = 0; i < tables; ++i) {
        const std::string name = "t" + std::to_string(i);
        sqlite3* db = nullptr;
        check(sqlite3_open((folder / (name + ".db")).c_str(), &db), db, "open");
        const std::string sql =
            "CREATE TABLE " + name +
            " (Id INTEGER, Name VARCHAR(60));"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kRowsPerTable) + ") INSERT INTO " + name +
            " SELECT i, printf('%055d', i) FROM n;";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "create");
        sqlite3_close(db);
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds command takes, what it prints thrown away; ends the benchmark
// when it fails.
double timeCommand(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "nightly_benchmark: %s failed (status %d)\n", command[0].c_str(),
                     status);
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Gives every table a new first record, of the same size, and lets the
// tables settle, so that an update writes each one again.
void changeTables(const fs::path& data, int tables, int round) {
    for (int i = 0; i < tables; ++i) {
        const std::string name = "t" + std::to_string(i);
        sqlite3* db = nullptr;
        check(sqlite3_open((data / (name + ".db")).c_str(), &db), db, "open");
        const std::string sql = "UPDATE " + name + " SET Name = printf('%055d', " +
                                std::to_string(round) + ") WHERE Id = 1;";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "update");
        sqlite3_close(db);
    }
    sleep(3);
}

enum class Run { Plain, FirstUpdate, UpdateAfterChanges };

std::vector<std::string> commandOf(const std::string& program, Run run, const fs::path& out,
                                   bool sync) {
    std::vector<std::string> command{program, "-q", "--manifest", (out / "MANIFEST").string()};
    if (run != Run::Plain) command.emplace_back("--update");
    if (!sync) command.emplace_back("--no-sync");
    command.push_back(out.string());
    return command;
}

// Runs synced and unsynced alternately, rounds times each, and prints their
// medians and ratio under heading.
void compare(const char* heading, Run run, const std::string& program, const fs::path& root,
             const fs::path& data, int tables, int rounds) {
    std::vector<double> synced;
    std::vector<double> unsynced;
    for (int round = 0; round < rounds; ++round)
        for (const bool sync : {true, false}) {
            const fs::path out = root / (sync ? "synced" : "unsynced");
            if (run == Run::UpdateAfterChanges) {
                if (round == 0) timeCommand(commandOf(program, Run::FirstUpdate, out, true));
                if (sync) changeTables(data, tables, round);
            } else {
                fs::remove_all(out);
            }
            (sync ? synced : unsynced).push_back(timeCommand(commandOf(program, run, out, sync)));
        }
    fs::remove_all(root / "synced");
    fs::remove_all(root / "unsynced");
    const double synced_s = median(synced);
    const double unsynced_s = median(unsynced);
    std::printf("%s:\n", heading);
    std::printf("  synced:        median %.3f s\n", synced_s);
    std::printf("  --no-sync:     median %.3f s\n", unsynced_s);
    std::printf("  ratio: %.2f\n", synced_s / unsynced_s);
}

// The sync calls of an --update of a folder whose tables have not changed.
void countSyncsOfAnUpdateThatChangesNothing(const std::string& program, const fs::path& root) {
    const fs::path out = root / "current";
    timeCommand(commandOf(program, Run::FirstUpdate, out, true));
    sleep(3);
    timeCommand(commandOf(program, Run::FirstUpdate, out, true));
    const fs::path trace = root / "trace";
    std::vector<std::string> command{"strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     trace.string(),
                                     "-e",
                                     "trace=fsync,fdatasync,syncfs,sync,sync_file_range"};
    for (const std::string& argument : commandOf(program, Run::FirstUpdate, out, true))
        command.push_back(argument);
    if (std::system("command -v strace >/dev/null") != 0) {
        std::printf("nothing changed: strace is missing, the syncs not counted\n");
        return;
    }
    timeCommand(command);
    std::ifstream lines(trace);
    int syncs = 0;
    for (std::string line; std::getline(lines, line);)
        syncs += line.find("sync") != std::string::npos;
    std::printf("nothing changed:\n  --update:      %d sync calls\n", syncs);
}

}  // namespace

int main(int argc, char** argv) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vorn-export").string();
    const BenchmarkAlias alias("nightly_benchmark");
    makeTables(alias.data(), tables);
    sleep(3);
    std::printf("tables: %d of %d lines, rounds: %d\n", tables, kRowsPerTable, rounds);
    compare("a run with --manifest", Run::Plain, program, alias.root(), alias.data(), tables,
            rounds);
    compare("a first --update", Run::FirstUpdate, program, alias.root(), alias.data(), tables,
            rounds);
    compare("an --update after every table changed", Run::UpdateAfterChanges, program, alias.root(),
            alias.data(), tables, rounds);
    countSyncsOfAnUpdateThatChangesNothing(program, alias.root());
    return 0;
}
