// Measures what listing the tables costs as they grow: vorn-export --list of
// an alias of five tables of a million records each, against one of five
// tables of one record. A listing reads the tables' definitions, never their
// records, so the two should take about as long.
//
// Usage: list_benchmark [RECORDS] [ROUNDS] [PROGRAM]   (default 1000000, 9
// and the vorn-export built beside this program)
// Runs the two alternately and prints each one's median and the median of
// the rounds' ratios.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchmarkAlias.h"
#include "BenchmarkTable.h"
#include "ProgramRun.h"

namespace {

constexpr int kTables = 5;

void makeTables(const BenchmarkAlias& alias, long records) {
    for (int i = 0; i < kTables; ++i) {
        const std::string name = "t" + std::to_string(i);
        benchmark_table::makeTable(alias.data() / (name + ".db"), name, records);
    }
}

double listing(const std::string& program, const BenchmarkAlias& alias) {
    return program_run::runProgram(
               {program, "--list", "--config", (alias.root() / "aliases.ini").string()}, {})
        .wallSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::string program = argc > 3 ? argv[3] : benchmark_table::programBeside();
    BenchmarkAlias large("list_benchmark");
    BenchmarkAlias small("list_benchmark");
    makeTables(large, records);
    makeTables(small, 1);
    // Once each first: the files in the page cache, as for every round.
    listing(program, large);
    listing(program, small);
    std::vector<double> largeTimes, smallTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        largeTimes.push_back(listing(program, large));
        smallTimes.push_back(listing(program, small));
        ratios.push_back(largeTimes.back() / smallTimes.back());
    }
    std::printf("--list of %d tables of %ld records: %.1f ms\n", kTables, records,
                program_run::median(largeTimes) * 1e3);
    std::printf("--list of %d tables of 1 record:       %.1f ms\n", kTables,
                program_run::median(smallTimes) * 1e3);
    std::printf("ratio: %.2fx (target <= 1.5x)\n", program_run::median(ratios));
    return 0;
}
