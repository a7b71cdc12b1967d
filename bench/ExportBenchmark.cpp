// Measures one export against its floor: every line costs one write() and one
// pump, so the rest (reading, formatting, escaping, bars) should add little.
// It also shows that memory stays flat as the record count grows.
//
// Usage: export_benchmark [RECORDS]   (default 200000)
// Prints the time per line of the export and of bare write() calls of the
// same lines, and the peak resident memory after a small and a large table.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "BenchmarkAlias.h"
#include "ExportRun.h"
#include "datalayer/EngineSession.h"
#include "reader/ReaderEntry.h"

namespace fs = std::filesystem;

namespace {

// A window that only counts: its pump is as cheap as a pump can be.
class CountingWindow : public ExportWindow {
public:
    explicit CountingWindow(std::string folder) : folder_(std::move(folder)) {}
    std::optional<std::string> chooseDestinationFolder(const std::string&) override {
        return folder_;
    }
    void setExportEnabled(bool) override {}
    void setBusyCursor(bool) override {}
    void setTableLabel(const std::string&) override {}
    void setBarMaximum(ProgressBarId, int) override {}
    void setBarPosition(ProgressBarId, int) override {}
    void stepBar(ProgressBarId) override {}
    void pump() override { ++pumps; }
    long pumps = 0;

private:
    std::string folder_;
};

void check(int result, sqlite3* db, const char* what) {
    if (result != SQLITE_OK && result != SQLITE_DONE) {
        std::fprintf(stderr, "export_benchmark: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void makeTable(const fs::path& file, long records) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db,
                       "CREATE TABLE bench (Id INTEGER, Name VARCHAR(40), Amount DECIMAL(10,2),"
                       " Price FLOAT, Placed DATETIME, Active BOOLEAN, Notes MEMO);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                             nullptr),
          db, "prepare");
    for (long i = 0; i < records; ++i) {
        const std::string name = "Customer number " + std::to_string(i);
        const std::string amount = std::to_string(i % 100000) + "." + std::to_string(i % 100);
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, amount.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, i * 0.37);
        sqlite3_bind_text(insert, 5, "2026-05-04 09:30:15", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, static_cast<int>(i % 2));
        sqlite3_bind_text(insert, 7, "First line\nsecond\tline with \"quotes\"", -1, SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Exports the one table of dataFolder into a new folder; returns seconds.
double exportOnce(const fs::path& root, const std::string& name, long& lines) {
    const fs::path out = root / name;
    fs::create_directory(out);
    CountingWindow window(out.string());
    EngineSession session;
    const auto start = std::chrono::steady_clock::now();
    runExport(window, session, FormatSettings{});
    const double seconds = secondsSince(start);
    lines = window.pumps - 3 - 4;  // every line pumps once; a table adds four, a run three
    return seconds;
}

// Writes the lines of file again, one write() each: the floor of an export.
double rewriteLines(const fs::path& file, const fs::path& copy) {
    std::ifstream in(file, std::ios::binary);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::string line;
    const auto start = std::chrono::steady_clock::now();
    while (std::getline(in, line)) {
        line += '\n';
        if (::write(fd, line.data(), line.size()) < 0) std::exit(1);
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // Started as the table reader, this process serves as the reader and ends here.
    serveIfStartedAsTableReader(argc, argv);
    const long records = argc > 1 ? std::atol(argv[1]) : 200000;
    const BenchmarkAlias alias("export_benchmark");
    const fs::path& root = alias.root();
    const fs::path& data = alias.data();

    long lines = 0;
    makeTable(data / "bench.db", records / 10);
    exportOnce(root, "small", lines);
    const long smallPeak = peakResidentKiB();

    fs::remove(data / "bench.db");
    makeTable(data / "bench.db", records);
    const double exportSeconds = exportOnce(root, "large", lines);
    const long largePeak = peakResidentKiB();
    const double writeSeconds = rewriteLines(root / "large" / "bench.txt", root / "copy.txt");

    std::printf("records: %ld, lines written: %ld, file: %ju bytes\n", records, lines,
                static_cast<std::uintmax_t>(fs::file_size(root / "large" / "bench.txt")));
    std::printf("export:           %.3f s, %.2f us per line\n", exportSeconds,
                exportSeconds * 1e6 / static_cast<double>(lines));
    std::printf("write() per line: %.3f s, %.2f us per line\n", writeSeconds,
                writeSeconds * 1e6 / static_cast<double>(lines));
    std::printf("peak memory: %ld KiB after %ld records, %ld KiB after %ld records\n", smallPeak,
                records / 10, largePeak, records);
    return 0;
}
