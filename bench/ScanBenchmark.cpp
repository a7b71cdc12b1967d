// Measures vorn-export --quiet on one large table against a bare scan of it
// (bench/floor_scan.cpp: SQLite steps SELECT * and takes every value in its
// stored form, nothing formatted or written): how far the program's side
// keeps an export from the pace of the reader's scan.
//
// Usage: scan_benchmark [ROWS] [ROUNDS] [PROGRAM]   (default 1000000, 9)
// PROGRAM defaults to the vorn-export built beside this program, the floor to
// the floor_scan beside this program. Runs the two alternately and prints
// each one's median wall and processor time (the table reader's included),
// the ratios of the medians and the median of the rounds' wall ratios; then
// the peak memory of vorn-export and of its reader on a table of 1,000 rows
// and on the table of ROWS, in runs of their own (watching costs time).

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

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::string program = argc > 3 ? argv[3] : programBeside();
    const std::string floor =
        (fs::read_symlink("/proc/self/exe").parent_path() / "floor_scan").string();
    BenchmarkAlias alias("scan_benchmark");
    const fs::path table = alias.data() / "big.db";
    makeTable(table, "big", rows);
    const fs::path out = alias.root() / "out";
    const auto exportRun = [&](bool watchMemory = false) {
        fs::remove_all(out);
        return runProgram({program, "--quiet", out.string()}, {}, watchMemory);
    };
    const auto scanRun = [&] { return runProgram({floor, table.string(), "big"}, {}); };
    // Once each first: the file in the page cache, as for every round.
    exportRun();
    scanRun();
    std::vector<double> exportWall, exportCpu, scanWall, scanCpu, ratios;
    for (int round = 0; round < rounds; ++round) {
        const Run exported = exportRun();
        const Run scanned = scanRun();
        exportWall.push_back(exported.wallSeconds);
        exportCpu.push_back(exported.processorSeconds);
        scanWall.push_back(scanned.wallSeconds);
        scanCpu.push_back(scanned.processorSeconds);
        ratios.push_back(exported.wallSeconds / scanned.wallSeconds);
    }
    std::printf("vorn-export --quiet, %ld rows: %.3f s (processor %.3f s)\n", rows,
                median(exportWall), median(exportCpu));
    std::printf("bare scan:                   %.3f s (processor %.3f s)\n", median(scanWall),
                median(scanCpu));
    std::printf("ratio: wall %.2fx, processor %.2fx; median of the rounds' ratios %.2fx"
                " (target <= 1.10x)\n",
                median(exportWall) / median(scanWall), median(exportCpu) / median(scanCpu),
                median(ratios));

    const Run large = exportRun(true);
    fs::remove(table);
    makeTable(table, "big", 1000);
    const Run small = exportRun(true);
    std::printf("peak memory, 1000 rows: program %ld KiB, reader %ld KiB\n", small.programKiB,
                small.readerKiB);
    std::printf("peak memory, %ld rows: program %ld KiB (%+ld), reader %ld KiB (%+ld)"
                " (target: within 8 MB of 1000 rows)\n",
                rows, large.programKiB, large.programKiB - small.programKiB, large.readerKiB,
                large.readerKiB - small.readerKiB);
    return 0;
}
