#include "TableJobs.h"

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
#include "OutputFiles.h"
#include "SplitTableWriting.h"
#include "TSession.h"
#include "TTable.h"
#include "TableClaims.h"
#include "TableWriting.h"

namespace {

constexpr std::size_t kNoTable = std::numeric_limits<std::size_t>::max();
// How often the run's thread shows the tables in flight while it waits,
// and looks whether a job should join while one may.
constexpr auto kProgressLook = std::chrono::milliseconds(100);
constexpr auto kJoinLook = std::chrono::milliseconds(1);
// A job this many lines into a table holds up the tables dealt to it after
// (they make their files after this one, and the others' after them):
// another job takes them. Fewer lines take about as long as a table's start.
constexpr int kHeldUpLines = 10'000;
// The jobs that start a run beside the run's thread; more join while a job
// is held up by a long table or the tables come to their turns after the
// tables before them made their files (joinWhenBehind). On small tables the
// folder makes the files one at a time: past a few jobs, more only add
// threads and readers that wait, and waking them costs more than they give.
constexpr std::size_t kStartingJobs = 2;
// A job joins when, of the tables that came to their turns since the last
// joined made its first file (this many per job working, and over this
// long, at the least), more came late than early; and, once one joined so,
// only while the turns passed at least this much faster for it.
constexpr std::size_t kArrivalsPerJob = 2;
constexpr auto kPaceLook = std::chrono::milliseconds(1);
constexpr double kPaidPace = 1.1;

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
        // Only the table the run's thread waits for wakes it: it finds the
        // others done when it comes to them.
        if (turn == awaited.load()) finished.notify_one();
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<bool> done;
    std::vector<TableOutcome> outcomes;
    std::atomic<std::size_t> stopAt{kNoTable};
    // The turn the run's thread settles next.
    std::atomic<std::size_t> awaited{0};
};

// The window of a job beside the run's thread: its label and rows bar are
// the job's own, read by the run's thread for the progress it shows; its
// pump ends the table when the run stops or no longer wants it.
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

// A job beside the run's thread, with a session and table of its own.
struct ThreadJob {
    ThreadJob(const ExportOptions& options, const Turns& turns, bool showsRecordCount)
        : window(*options.jobSessions, turns, showsRecordCount),
          session(options.jobSessions->sessionForJob(window)),
          table(session->CreateTable()) {
        table->SetDatabaseName(options.databaseName);
    }
    ~ThreadJob() {
        if (thread.joinable()) thread.join();
    }

    JobWindow window;
    std::unique_ptr<TSession> session;
    std::unique_ptr<TTable> table;
    std::thread thread;
};

// What a job writes through: the run's own for the one job on the run's
// thread, a ThreadJob's beside it.
struct Worker {
    std::size_t job;
    ExportWindow& window;
    TSession& session;
    TTable& table;
    // The job's window beside the run's thread, else null.
    JobWindow* beside;
};

class TableJobs {
public:
    TableJobs(ExportWindow& window, const TableRun& common, TableSettling& settling,
              const std::vector<std::string>& tables)
        : window_(window),
          common_(common),
          settling_(settling),
          tables_(tables),
          beside_(common.jobs > 1),
          unchanged_(tables.size()),
          turns_(tables.size()) {
        for (std::size_t turn = 0; turn < tables.size(); ++turn) {
            // Beside the run's thread, looked at before any table is read,
            // as one after another would at each table's turn.
            if (beside_ && common.options.update)
                unchanged_[turn] = common.options.update->unchanged(tables[turn]);
            if (unchanged_[turn]) {
                common.files.passTurn(turn);
                turns_.done[turn] = true;
            } else {
                toWrite_.push_back(turn);
            }
        }
    }

    void run(TSession& session) {
        const std::size_t jobCount =
            beside_ ? std::min<std::size_t>(common_.jobs, toWrite_.size()) : 1;
        // Too few tables to judge by their arrivals: each gets a job at once.
        const bool few = toWrite_.size() <= kArrivalsPerJob * jobCount;
        claims_.emplace(toWrite_.size(), jobCount, few ? jobCount : kStartingJobs);
        // The jobs no table needs read large tables beside the jobs writing
        // them; they outlive the jobs.
        std::optional<SpareReaders> spares;
        if (beside_) {
            spares.emplace(*common_.options.jobSessions, common_.options.databaseName,
                           common_.jobs - jobCount);
            common_.spares = &*spares;
        }
        guarded(
            [&] {
                if (beside_) {
                    startJobs(jobCount);
                    settleAsJobsFinish();
                } else {
                    const std::unique_ptr<TTable> table = session.CreateTable();
                    table->SetDatabaseName(common_.options.databaseName);
                    Worker worker{.job = 0,
                                  .window = window_,
                                  .session = session,
                                  .table = *table,
                                  .beside = nullptr};
                    work(worker);
                }
            },
            [&] {
                turns_.stopFrom(settled_);
                for (const auto& job : jobs_)
                    if (job->thread.joinable()) job->thread.join();
                // What a run one table after another would not have made.
                for (std::size_t turn = settled_; turn < tables_.size(); ++turn)
                    if (turns_.outcomes[turn].madeFile)
                        common_.files.remove(*turns_.outcomes[turn].madeFile);
            });
    }

private:
    // Makes every job's session and table (their readers start with their
    // first read), and starts the threads of the jobs working from the start.
    void startJobs(std::size_t jobCount) {
        for (std::size_t made = 0; made < jobCount; ++made)
            jobs_.push_back(
                std::make_unique<ThreadJob>(common_.options, turns_, window_.showsRecordCount()));
        const std::size_t working = claims_->working();
        for (std::size_t job = 0; job < working; ++job) startJob(job);
        if (working > 0) lastJoinedFirst_ = toWrite_[working - 1];
    }

    void startJob(std::size_t job) {
        ThreadJob& made = *jobs_[job];
        made.thread = std::thread([this, job, &made]() noexcept {
            Worker worker{.job = job,
                          .window = made.window,
                          .session = *made.session,
                          .table = *made.table,
                          .beside = &made.window};
            work(worker);
        });
    }

    // On the run's thread: lets one job more work when the jobs working
    // cannot keep up: more of them are held up by long tables than joined
    // for such, or more tables came to their turns late (the making of
    // files waited for them) than early. The late ones are judged only once
    // the last job joined has made its first file: until then, the tables
    // dealt to it wait for its start.
    void joinWhenBehind() {
        const std::size_t working = claims_->working();
        if (jobs_.size() == working || turns_.stopAt.load() != kNoTable) return;
        // One job joins for each held up at once (by the count of such joins
        // so far): the others go on with the small tables.
        std::size_t heldUp = 0;
        for (std::size_t job = 0; job < working; ++job) heldUp += isHeldUp(job) ? 1 : 0;
        const bool behind = heldUp > joinedForHeldUp_;
        if (!behind && common_.files.turnsPassed() <= lastJoinedFirst_) return;
        const TurnsLook now{.arrivals = common_.files.arrivals(),
                            .passed = common_.files.turnsPassed(),
                            .at = std::chrono::steady_clock::now()};
        if (!lookedSince_) lookedSince_ = now;
        const std::size_t late = now.arrivals.late - lookedSince_->arrivals.late;
        const std::size_t early = now.arrivals.early - lookedSince_->arrivals.early;
        double pace = 0;
        if (!behind) {
            if (!joiningPays_ || late + early < kArrivalsPerJob * working ||
                now.at - lookedSince_->at < kPaceLook)
                return;
            pace = static_cast<double>(now.passed - lookedSince_->passed) /
                   std::chrono::duration<double>(now.at - lookedSince_->at).count();
            lookedSince_ = now;
            // Late tables on a busy machine may wait for a processor, not
            // for a job: a job that joined and did not quicken the turns
            // is the last to join so.
            const double before = std::exchange(paceBeforeJoining_, 0.0);
            if (before > 0 && pace < before * kPaidPace) joiningPays_ = false;
            if (!joiningPays_ || late <= early) return;
        }
        if (const std::optional<TableClaims::Joined> joined = claims_->join()) {
            lastJoinedFirst_ = toWrite_[joined->first];
            lookedSince_.reset();
            paceBeforeJoining_ = pace;
            if (behind) ++joinedForHeldUp_;
            startJob(joined->job);
        }
    }

    // Tells worker's session the tables dealt to it from now on.
    void tellReadOrder(Worker& worker) {
        std::vector<std::string> order;
        for (const std::size_t position : claims_->dealt(worker.job))
            order.push_back(tables_[toWrite_[position]]);
        worker.session.setReadOrder(common_.options.databaseName, order);
    }

    // A job's life: tells its session the tables dealt to it, then takes
    // the next table to write until none is left, telling them again when
    // a job joining dealt them anew. The one job on the run's thread settles
    // each as it is written, raising what ends the run.
    void work(Worker& worker) {
        std::size_t dealing = claims_->dealing();
        tellReadOrder(worker);
        TableExport run{.common = common_, .window = worker.window, .table = worker.table};
        run.jobStop = worker.beside;
        const auto heldUp = [this](std::size_t owner) { return isHeldUp(owner); };
        while (const std::optional<std::size_t> position = claims_->next(worker.job, heldUp)) {
            writeTurn(worker, run, toWrite_[*position]);
            if (worker.beside == nullptr) settleWritten();
            if (const std::size_t now = claims_->dealing(); now != dealing) {
                dealing = now;
                tellReadOrder(worker);
            }
        }
    }

    void writeTurn(Worker& worker, TableExport& run, std::size_t turn) {
        const std::string& name = tables_[turn];
        // On the run's thread, looked at at the table's turn.
        if (!beside_ && common_.options.update)
            unchanged_[turn] = common_.options.update->unchanged(name);
        TableOutcome outcome;
        if (unchanged_[turn]) {
            common_.files.passTurn(turn);
        } else if (turn >= turns_.stopAt.load()) {
            outcome.error = std::make_exception_ptr(TableCancelled{});
            common_.files.passTurn(turn);
        } else {
            if (worker.beside) worker.beside->start(turn);
            outcome = writeTable(run, name, turn);
            if (worker.beside) worker.beside->stop();
        }
        // Without keepGoing, a failure ends the run at this table: the
        // tables after it are not wanted.
        if (outcome.error && !common_.options.keepGoing && !isCancelled(outcome.error))
            turns_.stopFrom(turn + 1);
        turns_.finish(turn, std::move(outcome));
    }

    bool isHeldUp(std::size_t owner) const noexcept {
        if (owner >= jobs_.size()) return false;
        const JobWindow& window = jobs_[owner]->window;
        return window.turn() != kNoTable && window.lines() >= kHeldUpLines;
    }

    // On the run's thread, with the one job: settles the tables written.
    void settleWritten() {
        while (settled_ < tables_.size() && turns_.done[settled_]) settle(settled_);
    }

    // On the run's thread, with jobs beside it: settles each table once its
    // job is done with it, showing the tables in flight meanwhile.
    void settleAsJobsFinish() {
        while (settled_ < tables_.size()) {
            turns_.awaited.store(settled_);
            std::unique_lock lock(turns_.mutex);
            const auto look = claims_->working() < jobs_.size() ? kJoinLook : kProgressLook;
            if (!turns_.finished.wait_for(lock, look, [&] { return turns_.done[settled_]; })) {
                lock.unlock();
                window_.showTablesInFlight(tablesInFlight());
                joinWhenBehind();
                continue;
            }
            lock.unlock();
            settle(settled_);
            joinWhenBehind();
        }
        // The jobs' own pumps end their tables on a stop; one that came
        // after the last of them ends the run here.
        window_.pump();
    }

    void settle(std::size_t turn) {
        TableOutcome outcome;
        {
            const std::lock_guard lock(turns_.mutex);
            outcome = std::move(turns_.outcomes[turn]);
        }
        ++settled_;
        const std::string& name = tables_[turn];
        if (beside_) window_.setTableLabel(name);
        if (unchanged_[turn])
            settling_.unchanged(name, std::move(*unchanged_[turn]));
        else
            settling_.written(name, outcome);
        window_.stepBar(ProgressBarId::Tables);
        if (beside_)
            window_.showTablesInFlight(tablesInFlight());
        else
            window_.pump();
    }

    std::vector<TableInFlight> tablesInFlight() const {
        std::vector<std::pair<std::size_t, const JobWindow*>> writing;
        for (const auto& job : jobs_)
            if (const std::size_t turn = job->window.turn(); turn != kNoTable)
                writing.emplace_back(turn, &job->window);
        std::sort(writing.begin(), writing.end());
        std::vector<TableInFlight> shown;
        for (const auto& [turn, window] : writing)
            shown.push_back({tables_[turn], window->lines(), window->linesTotal()});
        return shown;
    }

    ExportWindow& window_;
    // The run's, with the spare readers once the jobs are made.
    TableRun common_;
    TableSettling& settling_;
    const std::vector<std::string>& tables_;
    const bool beside_;
    std::vector<std::optional<ManifestEntry>> unchanged_;
    // The turns of the tables to write, in export order.
    std::vector<std::size_t> toWrite_;
    Turns turns_;
    std::optional<TableClaims> claims_;
    std::vector<std::unique_ptr<ThreadJob>> jobs_;
    // The tables settled so far, from the first; the run's thread only.
    std::size_t settled_ = 0;
    // The turn of the first table of the last job to join (or of the last
    // to start), and how the turns stood when joinWhenBehind last looked
    // since it passed; the run's thread only, as what follows.
    std::size_t lastJoinedFirst_ = 0;
    struct TurnsLook {
        OutputFiles::Arrivals arrivals;
        std::size_t passed;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<TurnsLook> lookedSince_;
    // The turns passed per second before the last job joined for tables
    // coming late, until judged; and whether such a join still pays.
    double paceBeforeJoining_ = 0;
    bool joiningPays_ = true;
    std::size_t joinedForHeldUp_ = 0;
};

}  // namespace

void writeTables(ExportWindow& window, TSession& session, const TableRun& common,
                 TableSettling& settling, const std::vector<std::string>& tables) {
    TableJobs(window, common, settling, tables).run(session);
}
