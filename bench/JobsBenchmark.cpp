// Measures vorn-export --jobs 2 on several large tables: whether both cores
// are busy (its wall time against its own processor time, readers
// included) and how it compares with one table at a time (--jobs 1), and
// the peak memory of each.
//
// Usage: jobs_benchmark [ROWS] [TABLES] [ROUNDS] [JOBS]
//        (default 500000, 4, 5, 2)
// Runs --jobs 1 and --jobs JOBS alternately and prints each one's median
// wall and processor time and peak memory, and the ratios of the medians.
// vorn-export is the one built beside this program.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkAlias.h"
#include "BenchmarkTable.h"

namespace fs = std::filesystem;
using namespace benchmark_table;

namespace {

Run exportInto(const std::string& program, const fs::path& folder, int jobs) {
    fs::remove_all(folder);
    return runProgram({program, "--quiet", "--jobs", std::to_string(jobs), folder.string()}, {});
}

struct Figures {
    std::vector<double> wall;
    std::vector<double> processor;
    long peakKiB = 0;

    void add(const Run& run) {
        wall.push_back(run.wallSeconds);
        processor.push_back(run.processorSeconds);
        peakKiB = std::max(peakKiB, run.peakKiB);
    }
    void print(const char* name) const {
        std::printf("  %s median %.3f s, processor %.3f s, peak memory %ld KiB\n", name,
                    median(wall), median(processor), peakKiB);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 500000;
    const int tables = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const int jobs = argc > 4 ? std::atoi(argv[4]) : 2;
    const std::string program = programBeside();
    const BenchmarkAlias alias("jobs_benchmark");
    for (int table = 0; table < tables; ++table) {
        const std::string name = "big" + std::to_string(table);
        makeTable(alias.data() / (name + ".db"), name, rows);
    }

    Figures one, many;
    for (int round = 0; round < rounds; ++round) {
        one.add(exportInto(program, alias.root() / "one", 1));
        many.add(exportInto(program, alias.root() / "many", jobs));
    }
    std::printf("%d tables of %ld rows in 8 columns, rounds: %d\n", tables, rows, rounds);
    one.print("--jobs 1:");
    std::printf("  --jobs %d:", jobs);
    many.print("");
    std::printf("  --jobs %d wall against its processor time: %.2f\n", jobs,
                median(many.wall) / median(many.processor));
    std::printf("  --jobs %d wall against --jobs 1: %.2f\n", jobs,
                median(many.wall) / median(one.wall));
    std::printf("  --jobs 1 wall against its processor time: %.2f\n",
                median(one.wall) / median(one.processor));
    return 0;
}
