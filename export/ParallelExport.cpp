#include "ParallelExport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "FolderUpdate.h"
#include "Guarded.h"
#include "JobSessions.h"
#include "SplitTableWriting.h"
#include "TSession.h"
#include "TTable.h"
#include "TableWriting.h"

namespace {

constexpr std::size_t kNoTable = std::numeric_limits<std::size_t>::max();
// How often the run's thread shows the tables in flight while it waits.
constexpr auto kProgressLook = std::chrono::milliseconds(100);

bool isCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TableCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What the jobs and the run's thread share, the outcomes under mutex.
struct Turns {
    explicit Turns(std::size_t tables) : done(tables, false), outcomes(tables) {}

    // Every table from this turn on is not wanted any more.
    void stopFrom(std::size_t turn) noexcept {
        std::size_t current = stopAt.load();
        while (turn < current && !stopAt.compare_exchange_weak(current, turn)) {
        }
    }
    void finish(std::size_t turn, TableOutcome outcome) noexcept {
        {
            const std::lock_guard lock(mutex);
            outcomes[turn] = std::move(outcome);
            done[turn] = true;
        }
        finished.notify_all();
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<bool> done;
    std::vector<TableOutcome> outcomes;
    // Which of the tables to write the next job takes.
    std::atomic<std::size_t> nextToWrite{0};
    std::atomic<std::size_t> stopAt{kNoTable};
};

// One job's window: its label and rows bar are the job's own, read by the
// run's thread for the progress it shows; its pump ends the table when the
// run stops or no longer wants it.
class JobWindow : public ExportWindow, public JobStop {
public:
    JobWindow(const JobSessions& sessions, const Turns& turns, bool showsRecordCount)
        : sessions_(sessions), turns_(turns), showsRecordCount_(showsRecordCount) {}

    std::optional<std::string> chooseDestinationFolder(const std::string&) override { return {}; }
    void setExportEnabled(bool) override {}
    void setBusyCursor(bool) override {}
    void setTableLabel(const std::string& text) override { label_ = text; }
    void setBarMaximum(ProgressBarId bar, int maximum) override {
        if (bar == ProgressBarId::Rows) linesTotal_.store(maximum, std::memory_order_relaxed);
    }
    void setBarPosition(ProgressBarId bar, int position) override {
        if (bar == ProgressBarId::Rows) lines_.store(position, std::memory_order_relaxed);
    }
    void stepBar(ProgressBarId bar) override {
        if (bar == ProgressBarId::Rows)
            lines_.store(lines_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    bool showsRecordCount() const override { return showsRecordCount_; }
    void pump() override {
        if (cancelled()) throw TableCancelled{};
        sessions_.checkStop(label_);
    }

    const std::string& table() const noexcept override { return label_; }
    bool cancelled() const noexcept override { return turn_.load() >= turns_.stopAt.load(); }

    void start(std::size_t turn) noexcept {
        lines_.store(0);
        linesTotal_.store(0);
        turn_.store(turn);
    }
    void stop() noexcept { turn_.store(kNoTable); }
    // The turn of the table being written, or kNoTable; any thread.
    std::size_t turn() const noexcept { return turn_.load(); }
    int lines() const noexcept { return lines_.load(std::memory_order_relaxed); }
    int linesTotal() const noexcept { return linesTotal_.load(std::memory_order_relaxed); }

private:
    const JobSessions& sessions_;
    const Turns& turns_;
    const bool showsRecordCount_;
    std::string label_;
    std::atomic<std::size_t> turn_{kNoTable};
    std::atomic<int> lines_{0};
    std::atomic<int> linesTotal_{0};
};

struct Job {
    Job(const ExportOptions& options, const Turns& turns, bool showsRecordCount)
        : window(*options.jobSessions, turns, showsRecordCount),
          session(options.jobSessions->sessionForJob(window)),
          table(session->CreateTable()) {
        table->SetDatabaseName(options.databaseName);
    }
    ~Job() {
        if (thread.joinable()) thread.join();
    }

    JobWindow window;
    std::unique_ptr<TSession> session;
    std::unique_ptr<TTable> table;
    std::thread thread;
};

// A job's life: takes the next table to write until none is left or the
// run wants no more.
void work(const TableRun& common, const std::vector<std::string>& tables,
          const std::vector<std::size_t>& toWrite, Turns& turns, Job& job) noexcept {
    TableExport run{.common = common, .window = job.window, .table = *job.table};
    run.jobStop = &job.window;
    for (;;) {
        const std::size_t next = turns.nextToWrite.fetch_add(1);
        if (next >= toWrite.size()) return;
        const std::size_t turn = toWrite[next];
        TableOutcome outcome;
        if (turn >= turns.stopAt.load()) {
            outcome.error = std::make_exception_ptr(TableCancelled{});
            common.files.passTurn(turn);
        } else {
            job.window.start(turn);
            outcome = writeTable(run, tables[turn], turn);
            job.window.stop();
        }
        // Without keepGoing, a failure ends the run at this table: the
        // tables after it are not wanted.
        if (outcome.error && !common.options.keepGoing && !isCancelled(outcome.error))
            turns.stopFrom(turn + 1);
        turns.finish(turn, std::move(outcome));
    }
}

std::vector<TableInFlight> tablesInFlight(const std::vector<std::string>& tables,
                                          const std::vector<std::unique_ptr<Job>>& jobs) {
    std::vector<std::pair<std::size_t, const JobWindow*>> writing;
    for (const auto& job : jobs)
        if (const std::size_t turn = job->window.turn(); turn != kNoTable)
            writing.emplace_back(turn, &job->window);
    std::sort(writing.begin(), writing.end());
    std::vector<TableInFlight> shown;
    for (const auto& [turn, window] : writing)
        shown.push_back({tables[turn], window->lines(), window->linesTotal()});
    return shown;
}

}  // namespace

void exportInJobs(ExportWindow& window, const TableRun& common, TableSettling& settling,
                  const std::vector<std::string>& tables) {
    // Looked at before any is read, as one after another would at each
    // table's turn.
    std::vector<std::optional<ManifestEntry>> unchanged(tables.size());
    std::vector<std::size_t> toWrite;
    for (std::size_t turn = 0; turn < tables.size(); ++turn) {
        if (common.options.update) unchanged[turn] = common.options.update->unchanged(tables[turn]);
        if (unchanged[turn])
            common.files.passTurn(turn);
        else
            toWrite.push_back(turn);
    }
    Turns turns(tables.size());
    std::vector<std::unique_ptr<Job>> jobs;
    const std::size_t jobCount = std::min<std::size_t>(common.options.jobs, toWrite.size());
    // The jobs no table needs read large tables beside the jobs writing them.
    SpareReaders spares(*common.options.jobSessions, common.options.databaseName,
                        common.options.jobs - jobCount);
    TableRun withSpares = common;
    withSpares.spares = &spares;
    std::size_t settled = 0;
    guarded(
        [&] {
            for (std::size_t made = 0; made < jobCount; ++made)
                jobs.push_back(
                    std::make_unique<Job>(common.options, turns, window.showsRecordCount()));
            for (const auto& job : jobs)
                job->thread = std::thread(work, std::cref(withSpares), std::cref(tables),
                                          std::cref(toWrite), std::ref(turns), std::ref(*job));
            while (settled < tables.size()) {
                const std::size_t turn = settled;
                TableOutcome outcome;
                if (!unchanged[turn]) {
                    std::unique_lock lock(turns.mutex);
                    if (!turns.finished.wait_for(lock, kProgressLook,
                                                 [&] { return turns.done[turn]; })) {
                        lock.unlock();
                        window.showTablesInFlight(tablesInFlight(tables, jobs));
                        continue;
                    }
                    outcome = std::move(turns.outcomes[turn]);
                }
                ++settled;
                window.setTableLabel(tables[turn]);
                if (unchanged[turn])
                    settling.unchanged(tables[turn], std::move(*unchanged[turn]));
                else
                    settling.written(tables[turn], outcome);
                window.stepBar(ProgressBarId::Tables);
                window.showTablesInFlight(tablesInFlight(tables, jobs));
            }
            // The jobs' own pumps end their tables on a stop; one that came
            // after the last of them ends the run here.
            window.pump();
        },
        [&] {
            turns.stopFrom(settled);
            for (const auto& job : jobs)
                if (job->thread.joinable()) job->thread.join();
            // What a run one table after another would not have made.
            for (std::size_t turn = settled; turn < tables.size(); ++turn)
                if (turns.outcomes[turn].madeFile) common.files.remove(*turns.outcomes[turn].madeFile);
        });
}
