// Measures vorn-export --jobs N on one large table, whose rowids its
// readers share, against a bare scan of it (bench/floor_scan.cpp) and
// against --jobs 1; checks that both write the same bytes, and gives the
// peak memory of each.
//
// Usage: split_benchmark [ROWS] [ROUNDS] [JOBS] [PROGRAM]
//        (default 10000000, 5, 4)
// PROGRAM defaults to the vorn-export built beside this program, the floor
// to the floor_scan beside this program. Runs the three alternately and
// prints each one's median wall and processor time and the ratios of the
// medians; then the peak memory of vorn-export and of its largest reader
// with each (runs of their own, untimed).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchmarkAlias.h"
#include "BenchmarkTable.h"
#include "ProgramRun.h"

namespace fs = std::filesystem;
using namespace benchmark_table;
using namespace program_run;

namespace {

bool sameBytes(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() ||
            !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 10000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int jobs = argc > 3 ? std::atoi(argv[3]) : 4;
    const std::string program = argc > 4 ? argv[4] : programBeside();
    const std::string floor =
        (fs::read_symlink("/proc/self/exe").parent_path() / "floor_scan").string();
    BenchmarkAlias alias("split_benchmark");
    const fs::path table = alias.data() / "big.db";
    makeTable(table, "big", rows);
    const fs::path one = alias.root() / "one";
    const fs::path split = alias.root() / "split";
    const auto exportRun = [&](const fs::path& out, int withJobs, bool watchMemory = false) {
        fs::remove_all(out);
        return runProgram(
            {program, "--quiet", "--jobs", std::to_string(withJobs), out.string()}, {},
            watchMemory);
    };
    const auto scanRun = [&] { return runProgram({floor, table.string(), "big"}, {}); };
    // Once each first: the file in the page cache, as for every round.
    exportRun(split, jobs);
    exportRun(one, 1);
    scanRun();
    if (!sameBytes(one / "big.txt", split / "big.txt")) {
        std::fprintf(stderr, "split_benchmark: --jobs %d wrote other bytes than --jobs 1\n", jobs);
        return 1;
    }
    Figures splitFigures, oneFigures, scanFigures;
    for (int round = 0; round < rounds; ++round) {
        splitFigures.add(exportRun(split, jobs));
        oneFigures.add(exportRun(one, 1));
        scanFigures.add(scanRun());
    }
    const double scanWall = median(scanFigures.wall);
    std::printf("one table of %ld rows (%.0f MB), file the same bytes with both\n", rows,
                static_cast<double>(fs::file_size(table)) / 1e6);
    std::printf("vorn-export --jobs %d: %.3f s (processor %.3f s)\n", jobs,
                median(splitFigures.wall), median(splitFigures.processor));
    std::printf("vorn-export --jobs 1: %.3f s (processor %.3f s)\n", median(oneFigures.wall),
                median(oneFigures.processor));
    std::printf("bare scan:            %.3f s (processor %.3f s)\n", scanWall,
                median(scanFigures.processor));
    std::printf("--jobs %d against the scan %.2fx (target <= 0.60x), against --jobs 1 %.2fx;"
                " --jobs 1 against the scan %.2fx\n",
                jobs, median(splitFigures.wall) / scanWall,
                median(splitFigures.wall) / median(oneFigures.wall),
                median(oneFigures.wall) / scanWall);
    const Run splitMemory = exportRun(split, jobs, true);
    const Run oneMemory = exportRun(one, 1, true);
    std::printf("peak memory: --jobs %d %ld KiB (largest reader %ld KiB), --jobs 1 %ld KiB"
                " (reader %ld KiB)\n",
                jobs, splitMemory.programKiB, splitMemory.readerKiB, oneMemory.programKiB,
                oneMemory.readerKiB);
    return 0;
}
