// Measures what each table costs an export, apart from its lines: vorn-export
// on an alias of many one-row plain tables, against the least any export of
// them does (open each file with SQLite, read its rows, write its text file
// one write() per line).
//
// Usage: many_tables_benchmark [TABLES] [ROUNDS]   (default 2000 and 5)
// Runs the two alternately and prints each one's median, per table, and
// their ratio, also less what vorn-export takes to start and end on an alias
// of no table (the loop runs inside this program): once on tables just
// written (touched before each round), again once they were left alone for
// a few seconds. Then --jobs 2 and --jobs 0 against --jobs 1, --jobs 8 and
// --jobs 0 against the fastest of --jobs 2 and 4, and --jobs 1 against the
// loop by hand, each ratio with its target; and an --update of a
// folder whose tables have not changed, against --list. vorn-export is the
// one built beside this program.

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/stat.h>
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
#include "ProgramRun.h"

namespace fs = std::filesystem;

namespace {

void check(int result, sqlite3* db, const char* what) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        std::fprintf(stderr, "many_tables_benchmark: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void makeTables(const fs::path& folder, int tables) {
    for (int i = 0; i < tables; ++i) {
        const std::string name = "t" + std::to_string(i);
        sqlite3* db = nullptr;
        check(sqlite3_open((folder / (name + ".db")).c_str(), &db), db, "open");
        const std::string sql = "CREATE TABLE " + name +
                                " (Id INTEGER, Name VARCHAR(40), Amount FLOAT);"
                                "INSERT INTO " +
                                name + " VALUES (1, 'One', 1.5);";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "create");
        sqlite3_close(db);
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void writeLine(int fd, std::string& line) {
    line += '\n';
    if (::write(fd, line.data(), line.size()) < 0) std::exit(1);
}

// The floor: each file opened once, its rows read and written line by line.
double exportByHand(const fs::path& data, const fs::path& out) {
    fs::create_directory(out);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string table = entry.path().stem().string();
        sqlite3* db = nullptr;
        check(sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
              "open");
        sqlite3_stmt* select = nullptr;
        check(sqlite3_prepare_v2(db, ("SELECT * FROM " + table).c_str(), -1, &select, nullptr), db,
              "prepare");
        const int fd =
            ::open((out / (table + ".txt")).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        std::string line;
        for (int column = 0; column < sqlite3_column_count(select); ++column)
            line += (column > 0 ? "\t" : "") + std::string(sqlite3_column_name(select, column));
        writeLine(fd, line);
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            line.clear();
            for (int column = 0; column < sqlite3_column_count(select); ++column) {
                const auto* text = sqlite3_column_text(select, column);
                line += (column > 0 ? "\t" : "") +
                        std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            writeLine(fd, line);
        }
        check(rc, db, "step");
        ::close(fd);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    return secondsSince(start);
}

// The seconds vorn-export takes with arguments, what it prints thrown away.
double timeProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return program_run::runProgram(argv, {}).wallSeconds;
}

enum class Sync { Files, Nothing };

double exportWithProgram(const std::string& program, const fs::path& out, Sync sync) {
    if (sync == Sync::Nothing) return timeProgram(program, {"-q", "--no-sync", out.string()});
    return timeProgram(program, {"-q", out.string()});
}

using program_run::median;

// Sets the times of every table file in data to now, as writing them
// would: the program can then tell them from tables written moments ago by
// nothing it looks at.
void touchTables(const fs::path& data) {
    for (const auto& entry : fs::directory_iterator(data))
        if (utimensat(AT_FDCWD, entry.path().c_str(), nullptr, 0) != 0) std::exit(1);
}

enum class Tables { JustWritten, LeftAlone };

// Runs vorn-export (syncing what it wrote, as by default, and with
// --no-sync, which the loop by hand is like) and the loop by hand rounds
// times, alternately, and prints each one's median, per table, and their
// ratios under heading; with state JustWritten, each round
// comes right after every table file was touched.
void compare(const char* heading, Tables state, const std::string& program, const fs::path& data,
             const fs::path& root, int tables, int rounds, double startSeconds) {
    std::vector<double> byProgram;
    std::vector<double> unsynced;
    std::vector<double> byHand;
    for (int round = 0; round < rounds; ++round) {
        const fs::path out = root / ("out" + std::to_string(round));
        fs::create_directory(out);
        if (state == Tables::JustWritten) touchTables(data);
        byProgram.push_back(exportWithProgram(program, out / "program", Sync::Files));
        if (state == Tables::JustWritten) touchTables(data);
        unsynced.push_back(exportWithProgram(program, out / "unsynced", Sync::Nothing));
        byHand.push_back(exportByHand(data, out / "hand"));
        fs::remove_all(out);
    }
    const double program_s = median(byProgram);
    const double unsynced_s = median(unsynced);
    const double hand_s = median(byHand);
    std::printf("%s:\n", heading);
    std::printf("  vorn-export:   median %.3f s, %.3f ms per table\n", program_s,
                program_s * 1e3 / tables);
    std::printf("  --no-sync:     median %.3f s, %.3f ms per table\n", unsynced_s,
                unsynced_s * 1e3 / tables);
    std::printf("  by hand:       median %.3f s, %.3f ms per table\n", hand_s,
                hand_s * 1e3 / tables);
    std::printf("  ratio: %.2f, %.2f less the start of vorn-export\n", program_s / hand_s,
                (program_s - startSeconds) / hand_s);
    std::printf("  --no-sync against by hand: %.2f; synced against --no-sync: %.2f\n",
                unsynced_s / hand_s, program_s / unsynced_s);
}

// The processors this program may run on, as --jobs 0 counts them.
unsigned processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

enum class Target { AtMost, Below };

void printAgainst(const char* what, double ratio, Target kind, double target) {
    const bool met = kind == Target::AtMost ? ratio <= target : ratio < target;
    std::printf("  %-34s %.2f (target %s %.2f)%s\n", what, ratio,
                kind == Target::AtMost ? "<=" : "<", target, met ? "" : "  MISSED");
}

// --jobs 2 and --jobs 0 against --jobs 1, many jobs against the fastest of
// a few, and --jobs 1 against the loop by hand, all with --no-sync on tables
// left alone, alternately round by round.
void compareJobs(const std::string& program, const fs::path& data, const fs::path& root, int tables,
                 int rounds) {
    const std::vector<std::string> jobs{"1", "2", "4", "8", "0"};
    std::vector<std::vector<double>> byJobs(jobs.size());
    std::vector<double> byHand;
    for (int round = 0; round < rounds; ++round) {
        const fs::path out = root / ("jobs" + std::to_string(round));
        fs::create_directory(out);
        for (std::size_t run = 0; run < jobs.size(); ++run)
            byJobs[run].push_back(timeProgram(
                program, {"-q", "--no-sync", "--jobs", jobs[run], (out / jobs[run]).string()}));
        byHand.push_back(exportByHand(data, out / "hand"));
        fs::remove_all(out);
    }
    const unsigned count = processors();
    std::printf("jobs, left alone, --no-sync (%u processors):\n", count);
    std::vector<double> medians;
    for (std::size_t run = 0; run < jobs.size(); ++run) {
        medians.push_back(median(byJobs[run]));
        std::printf("  --jobs %s:      median %.3f s, %.3f ms per table\n", jobs[run].c_str(),
                    medians.back(), medians.back() * 1e3 / tables);
    }
    const double hand_s = median(byHand);
    std::printf("  by hand:       median %.3f s\n", hand_s);
    printAgainst("--jobs 2 against --jobs 1:", medians[1] / medians[0], Target::AtMost, 0.90);
    printAgainst("--jobs 0 against --jobs 1:", medians[4] / medians[0], Target::AtMost,
                 std::max(0.35, 1.2 / std::min(count, 8u)));
    // More jobs than keep the folder busy should cost nothing.
    const double fewJobs = std::min(medians[1], medians[2]);
    printAgainst("--jobs 8 against --jobs 2 or 4:", medians[3] / fewJobs, Target::AtMost, 1.0);
    printAgainst("--jobs 0 against --jobs 2 or 4:", medians[4] / fewJobs, Target::AtMost, 1.0);
    printAgainst("--jobs 1 against by hand:", medians[0] / hand_s, Target::Below, 1.0);
}

// What vorn-export takes to start, list and end, reading no table: an
// export of an alias whose folder is empty. The loop by hand runs inside
// this program and pays for none of it.
double startOfProgram(const std::string& program, const fs::path& root, int rounds) {
    const fs::path empty = root / "no-tables";
    fs::create_directory(empty);
    const fs::path config = root / "no-tables.ini";
    std::ofstream(config) << "[UserData]\nPATH=" << empty.string() << "\n";
    std::vector<double> starting;
    for (int round = 0; round < rounds; ++round) {
        const fs::path out = root / "no-tables-out";
        starting.push_back(timeProgram(program, {"-q", "--config", config.string(), out.string()}));
        fs::remove_all(out);
    }
    const double start_s = median(starting);
    std::printf("no table:\n  vorn-export:   median %.3f s, its start, listing and end\n", start_s);
    return start_s;
}

// An --update of a folder whose tables have not changed since, against
// listing them (--list reads each table's columns, never a record).
void compareUpdateWithListing(const std::string& program, const fs::path& root, int tables,
                              int rounds) {
    const fs::path current = root / "current";
    const std::vector<std::string> update{"-q", "--update", "--manifest",
                                          (current / "MANIFEST").string(), current.string()};
    timeProgram(program, update);
    std::vector<double> updating;
    std::vector<double> listing;
    for (int round = 0; round < rounds; ++round) {
        updating.push_back(timeProgram(program, update));
        listing.push_back(timeProgram(program, {"--list"}));
    }
    const double update_s = median(updating);
    const double list_s = median(listing);
    std::printf("nothing changed:\n");
    std::printf("  --update:      median %.3f s, %.3f ms per table\n", update_s,
                update_s * 1e3 / tables);
    std::printf("  --list:        median %.3f s, %.3f ms per table\n", list_s,
                list_s * 1e3 / tables);
    std::printf("  ratio: %.2f\n", update_s / list_s);
}

}  // namespace

int main(int argc, char** argv) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vorn-export").string();
    const BenchmarkAlias alias("many_tables_benchmark");
    const fs::path& root = alias.root();
    const fs::path& data = alias.data();
    makeTables(data, tables);
    std::printf("tables: %d, rounds: %d\n", tables, rounds);
    const double start = startOfProgram(program, root, rounds);
    // Tables written moments ago are each read at their turn: the program
    // cannot tell a later change to them from the file's times.
    compare("just written", Tables::JustWritten, program, data, root, tables, rounds, start);
    sleep(3);
    // Tables left alone for a few seconds, as an export mostly finds them,
    // are read ahead while the program writes out the ones before.
    compare("left alone", Tables::LeftAlone, program, data, root, tables, rounds, start);
    compareJobs(program, data, root, tables, rounds);
    compareUpdateWithListing(program, root, tables, rounds);
    return 0;
}
