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

#include <cstdint>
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

Run exportInto(const std::string& program, const fs::path& folder, bool watchMemory = false) {
    fs::remove_all(folder);
    return runProgram({program, "--quiet", folder.string()}, {}, watchMemory);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string program = argc > 3 ? std::string(argv[3]) : programBeside();
    const BenchmarkAlias alias("shell_benchmark");
    const fs::path& root = alias.root();
    const fs::path table = alias.data() / "big.db";

    makeTable(table, "big", 1000);
    const Run small = exportInto(program, root / "small", true);
    fs::remove(table);
    makeTable(table, "big", rows);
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
