// Measures vorn-export --jobs 2 on several large tables: whether both cores
// are busy (its wall time against its own processor time, readers
// included) and how it compares with one table at a time (--jobs 1), and
// the peak memory of each.
//
// Usage: jobs_benchmark [ROWS] [TABLES] [ROUNDS] [JOBS]
//        (default 500000, 4, 5, 2)
// Runs --jobs 1 and --jobs JOBS alternately and prints each one's median
// wall and processor time and the ratios of the medians; then the peak
// memory of vorn-export and of its readers with each (runs of their own,
// untimed).
// vorn-export is the one built beside this program.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkAlias.h"
#include "BenchmarkTable.h"
#include "ProgramRun.h"

namespace fs = std::filesystem;
using namespace benchmark_table;
using namespace program_run;

namespace {

Run exportInto(const std::string& program, const fs::path& folder, int jobs,
               bool watchMemory = false) {
    fs::remove_all(folder);
    return runProgram({program, "--quiet", "--jobs", std::to_string(jobs), folder.string()}, {},
                      watchMemory);
}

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

    const Run oneMemory = exportInto(program, alias.root() / "one", 1, true);
    const Run manyMemory = exportInto(program, alias.root() / "many", jobs, true);
    Figures one, many;
    for (int round = 0; round < rounds; ++round) {
        one.add(exportInto(program, alias.root() / "one", 1));
        many.add(exportInto(program, alias.root() / "many", jobs));
    }
    std::printf("%d tables of %ld rows in 8 columns, rounds: %d\n", tables, rows, rounds);
    std::printf("  --jobs 1: median %.3f s, processor %.3f s\n", median(one.wall),
                median(one.processor));
    std::printf("  --jobs %d: median %.3f s, processor %.3f s\n", jobs, median(many.wall),
                median(many.processor));
    std::printf("  --jobs %d wall against its processor time: %.2f\n", jobs,
                median(many.wall) / median(many.processor));
    std::printf("  --jobs %d wall against --jobs 1: %.2f\n", jobs,
                median(many.wall) / median(one.wall));
    std::printf("  --jobs 1 wall against its processor time: %.2f\n",
                median(one.wall) / median(one.processor));
    std::printf("  peak memory with --jobs 1: vorn-export %ld KiB, table reader %ld KiB\n",
                oneMemory.programKiB, oneMemory.readerKiB);
    std::printf("  peak memory with --jobs %d: vorn-export %ld KiB, largest table reader %ld KiB\n",
                jobs, manyMemory.programKiB, manyMemory.readerKiB);
    return 0;
}
