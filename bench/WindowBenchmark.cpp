// Measures an export through the program's own main window (its label, its
// bars, the shell's pump) against the least a windowed export can do: read
// each record with SQLite, hand its line to one write(), pump the event queue
// once and repaint a single bar when its drawn length changes. The two run
// alternately in one process, so both see the same machine load.
//
// Usage: window_benchmark [ROWS [ROUNDS]]   (defaults: 200000 rows, 5 rounds)
// Runs on the platform a user would get (xcb when DISPLAY is set, else
// offscreen) unless QT_QPA_PLATFORM says otherwise. Prints the median time of
// each, their ratio, the rows per second of the window's export and the peak
// resident memory of the program and of its table reader in an export of
// ROWS rows and of 1,000 rows.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PeakMemory.h"
#include "Shell.h"
#include "TableFixture.h"
#include "TfrmVornToTabbedText.h"
#include "datalayer/EngineSession.h"
#include "reader/ReaderEntry.h"

namespace fs = std::filesystem;

namespace {

constexpr long kSmallRows = 1000;

// The program's main window with the folder browser answered by a folder
// given in advance; everything else is the window as the user has it.
class GivenFolderWindow : public TfrmVornToTabbedText {
public:
    using TfrmVornToTabbedText::TfrmVornToTabbedText;
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    std::optional<std::string> chooseDestinationFolder(const std::string&) override {
        return folder_;
    }

private:
    std::string folder_;
};

// A table of rows records in eight columns, one of each common kind: made by
// the fixture with one statement, so the rows never sit in this process.
void makeTable(TableFixture& fixture, long rows) {
    fixture.addTable("bench.db",
                     {{"Id", "INTEGER"},
                      {"Name", "VARCHAR(40)"},
                      {"Quantity", "SMALLINT"},
                      {"Price", "FLOAT"},
                      {"Amount", "DECIMAL(10,2)"},
                      {"Placed", "DATE"},
                      {"Stamp", "DATETIME"},
                      {"Notes", "MEMO"}},
                     {});
    fixture.runSql("bench.db",
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(rows) +
                       ")"
                       " INSERT INTO bench SELECT i, 'Customer number ' || i, i % 30000 - 15000,"
                       " i * 0.37, printf('%d.%02d', i % 100000, i % 100),"
                       " printf('%04d-%02d-%02d', 2000 + i % 25, 1 + i % 12, 1 + i % 28),"
                       " printf('%04d-%02d-%02d %02d:%02d:%02d', 2000 + i % 25, 1 + i % 12,"
                       " 1 + i % 28, i % 24, i % 60, (i * 7) % 60),"
                       " CASE WHEN i % 10 = 0 THEN 'First line' || char(13, 10) || 'second' ||"
                       " char(9) || 'line with \"quotes\"' ELSE 'Note ' || i END FROM n");
}

// The processor time (user and system) this process has used.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The wall-clock and processor seconds work takes. Other programs on the
// machine lengthen the first; the second shows the work's own cost.
struct Timing {
    double wall = 0;
    double processor = 0;
};

Timing timingOf(const std::function<void()>& work) {
    const double processorStart = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processorSeconds() - processorStart};
}

// The peak resident memory of the program and of its table reader in one
// export, in KiB.
struct ExportMemory {
    long programKiB = 0;
    long readerKiB = 0;
};

// Runs an export and measures its memory: this process's high-water mark is
// reset before it and read after it; the reader's is watched while it runs.
ExportMemory memoryOf(const std::function<void()>& exportRun) {
    std::ofstream("/proc/self/clear_refs") << "5";
    PeakMemory::Watch reader(getpid());
    exportRun();
    reader.stop();
    return {.programKiB = PeakMemory::ofProcess(getpid()), .readerKiB = reader.readerKiB()};
}

// Exports every table of fixture's alias through the window into a new folder.
void exportThroughWindow(GivenFolderWindow& window, TableFixture& fixture,
                         const std::string& name) {
    qputenv("VORNDB_CONFIG", QByteArray::fromStdString(fixture.configPath()));
    const std::string folder = fixture.makeFolder(name);
    window.setFolder(folder);
    window.btnExportClick(window.btnExport);
}

// The least a windowed export does per record.
class MinimalExport {
public:
    MinimalExport() {
        window_.resize(640, 480);
        bar_.setGeometry(241, 290, 150, 13);
        bar_.setTextVisible(false);
    }

    void run(const std::string& table, const std::string& output) {
        window_.show();
        sqlite3* db = nullptr;
        sqlite3_open_v2(table.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM bench", -1, &count, nullptr);
        sqlite3_step(count);
        const long total = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        bar_.setRange(0, static_cast<int>(total));
        bar_.setValue(0);
        const long width = bar_.width();
        long drawn = 0;

        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM bench", -1, &select, nullptr);
        const int columns = sqlite3_column_count(select);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        std::string line;
        long done = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            line.clear();
            for (int c = 0; c < columns; ++c) {
                if (c > 0) line += '\t';
                const auto* text = sqlite3_column_text(select, c);
                if (text != nullptr)
                    line.append(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(select, c)));
            }
            line += "\r\n";
            if (::write(fd, line.data(), line.size()) < 0) std::exit(1);
            ++done;
            if (done * width / std::max(1L, total) != drawn) {
                drawn = done * width / std::max(1L, total);
                bar_.setValue(static_cast<int>(done));
                bar_.update();
            }
            QCoreApplication::processEvents();
        }
        ::close(fd);
        sqlite3_finalize(select);
        sqlite3_close(db);
        window_.hide();
    }

private:
    QWidget window_;
    QProgressBar bar_{&window_};
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Started as the table reader, this process serves as the reader and ends here.
    serveIfStartedAsTableReader(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (rows < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: window_benchmark [ROWS [ROUNDS]]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");

    Shell shell(argc, argv);
    TableFixture small;
    TableFixture large;
    makeTable(small, kSmallRows);
    makeTable(large, rows);

    EngineSession session;
    GivenFolderWindow window(shell, session);
    window.show();
    MinimalExport minimal;
    const std::string largeTable = large.dataFolder() + "/bench.db";

    const ExportMemory smallMemory = memoryOf([&] { exportThroughWindow(window, small, "small"); });
    const ExportMemory largeMemory =
        memoryOf([&] { exportThroughWindow(window, large, "warm-up"); });
    fs::remove_all(large.root() + "/warm-up");

    std::vector<Timing> viaWindow;
    std::vector<Timing> viaMinimal;
    for (int round = 0; round < rounds; ++round) {
        const std::string out = "round" + std::to_string(round);
        const auto exportViaWindow = [&] {
            viaWindow.push_back(timingOf([&] { exportThroughWindow(window, large, out); }));
            fs::remove_all(large.root() + "/" + out);
        };
        const auto exportViaMinimal = [&] {
            const std::string file = large.root() + "/" + out + ".txt";
            viaMinimal.push_back(timingOf([&] { minimal.run(largeTable, file); }));
            fs::remove(file);
        };
        // Which of the two goes first alternates too.
        if (round % 2 == 0) {
            exportViaWindow();
            exportViaMinimal();
        } else {
            exportViaMinimal();
            exportViaWindow();
        }
        std::printf("round %d: window %.3f s (cpu %.3f s), minimal %.3f s (cpu %.3f s), ratio %.3f\n",
                    round + 1, viaWindow.back().wall, viaWindow.back().processor,
                    viaMinimal.back().wall, viaMinimal.back().processor,
                    viaWindow.back().wall / viaMinimal.back().wall);
        std::fflush(stdout);
    }

    const auto medianOf = [](const std::vector<Timing>& timings, double Timing::*part) {
        std::vector<double> values;
        for (const Timing& timing : timings) values.push_back(timing.*part);
        return median(values);
    };
    const double windowWall = medianOf(viaWindow, &Timing::wall);
    const double minimalWall = medianOf(viaMinimal, &Timing::wall);
    const double windowCpu = medianOf(viaWindow, &Timing::processor);
    const double minimalCpu = medianOf(viaMinimal, &Timing::processor);
    const double perRow = 1e6 / static_cast<double>(rows);
    std::printf("platform: %s, rows: %ld, rounds: %d\n",
                qPrintable(QGuiApplication::platformName()), rows, rounds);
    std::printf("window export:  median %.3f s (cpu %.3f s), %.2f us per row, %.0f rows/s\n",
                windowWall, windowCpu, windowWall * perRow, static_cast<double>(rows) / windowWall);
    std::printf("minimal export: median %.3f s (cpu %.3f s), %.2f us per row\n", minimalWall,
                minimalCpu, minimalWall * perRow);
    std::printf("ratio: %.3f (cpu %.3f)\n", windowWall / minimalWall, windowCpu / minimalCpu);
    // Load that comes and goes between rounds moves both medians; the ratio
    // within each round, where both ran side by side, moves less.
    std::vector<double> roundRatios;
    for (std::size_t i = 0; i < viaWindow.size(); ++i)
        roundRatios.push_back(viaWindow[i].wall / viaMinimal[i].wall);
    std::printf("median of the rounds' ratios: %.3f\n", median(roundRatios));
    // The fastest round of each is the one least disturbed by anything else.
    const auto fastest = [](const std::vector<Timing>& timings) {
        double best = timings.front().wall;
        for (const Timing& timing : timings) best = std::min(best, timing.wall);
        return best;
    };
    std::printf("fastest rounds: window %.3f s, minimal %.3f s, ratio %.3f\n", fastest(viaWindow),
                fastest(viaMinimal), fastest(viaWindow) / fastest(viaMinimal));
    std::printf("peak memory exporting %ld rows: window %ld KiB, table reader %ld KiB\n",
                kSmallRows, smallMemory.programKiB, smallMemory.readerKiB);
    std::printf("peak memory exporting %ld rows: window %ld KiB, table reader %ld KiB\n", rows,
                largeMemory.programKiB, largeMemory.readerKiB);
    return 0;
}
