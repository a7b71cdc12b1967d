// Measures vorn-export --format csv against --format tsv on one large table
// of eight columns (the shell and jobs benchmarks' table), and the peak
// memory of each.
//
// Usage: csv_benchmark [ROWS] [ROUNDS]   (default 1000000, 7)
// Runs --format tsv and --format csv alternately and prints each one's
// median wall and processor time (the table reader's included), the ratios
// of the medians and the median of the rounds' ratios; then the peak memory
// of vorn-export and of its table reader with each (runs of their own,
// untimed). vorn-export is the one built beside this program.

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

Run exportInto(const std::string& program, const fs::path& folder, const char* format,
               bool watchMemory = false) {
    fs::remove_all(folder);
    return runProgram({program, "--quiet", "--format", format, folder.string()}, {}, watchMemory);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string program = programBeside();
    const BenchmarkAlias alias("csv_benchmark");
    makeTable(alias.data() / "big.db", "big", rows);

    const Run tsvMemory = exportInto(program, alias.root() / "tsv", "tsv", true);
    const Run csvMemory = exportInto(program, alias.root() / "csv", "csv", true);
    Figures tsv, csv;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        tsv.add(exportInto(program, alias.root() / "tsv", "tsv"));
        csv.add(exportInto(program, alias.root() / "csv", "csv"));
        ratios.push_back(csv.wall.back() / tsv.wall.back());
    }
    std::printf("1 table of %ld rows in 8 columns, rounds: %d\n", rows, rounds);
    std::printf("  --format tsv: median %.3f s, processor %.3f s\n", median(tsv.wall),
                median(tsv.processor));
    std::printf("  --format csv: median %.3f s, processor %.3f s\n", median(csv.wall),
                median(csv.processor));
    std::printf("  csv against tsv: wall %.3f, processor %.3f, median of the rounds' ratios %.3f\n",
                median(csv.wall) / median(tsv.wall), median(csv.processor) / median(tsv.processor),
                median(ratios));
    std::printf("  peak memory with tsv: vorn-export %ld KiB, table reader %ld KiB\n",
                tsvMemory.programKiB, tsvMemory.readerKiB);
    std::printf("  peak memory with csv: vorn-export %ld KiB, table reader %ld KiB\n",
                csvMemory.programKiB, csvMemory.readerKiB);
    return 0;
}
