#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Which job writes which of a run's tables. Tables are dealt round the jobs
// working in export order (job j of n gets positions j, j + n, j + 2n, ...),
// so that a job knows its next tables, in their order, and its session can
// read them ahead; and the jobs keep close together in export order, where
// the tables make their files. A job whose own tables are done, or that
// would wait behind a job held up by a long table, takes the first table no
// job took yet instead. Jobs may join while the run goes on (join): the
// tables after those the working jobs read ahead are then dealt round them
// all.
class TableClaims {
public:
    // jobs: the most that may work; working: how many work from the start.
    TableClaims(std::size_t tables, std::size_t jobs, std::size_t working);
    TableClaims(std::size_t tables, std::size_t jobs) : TableClaims(tables, jobs, jobs) {}

    // The positions dealt to job and not taken yet, in the order it takes
    // them. They change when a job joins (see dealing). Any thread.
    std::vector<std::size_t> dealt(std::size_t job) const;
    // Counts the times the tables were dealt: a job that saw another count
    // when it last asked dealt has tables of another order now.
    std::size_t dealing() const;
    // How many jobs work: jobs 0 to working() - 1.
    std::size_t working() const;

    // The position job writes next, or nothing once every table is taken.
    // heldUp(owner): whether the job owner is held up by a long table, so
    // that its tables after are better taken by another. Any thread.
    std::optional<std::size_t> next(std::size_t job,
                                    const std::function<bool(std::size_t owner)>& heldUp);

    // Lets one job more work, dealing it the first of the tables dealt
    // again (those after what the working jobs read ahead, or near the end
    // every table left): gives the job and that position. Nothing when
    // every job works already or every table is taken.
    struct Joined {
        std::size_t job;
        std::size_t first;
    };
    std::optional<Joined> join();

private:
    std::size_t firstUntaken(std::size_t from) const noexcept;
    std::size_t nextOwn(std::size_t job, std::size_t from) const noexcept;

    const std::size_t jobs_;
    mutable std::mutex mutex_;
    std::size_t working_;
    std::size_t dealing_ = 0;
    std::vector<bool> taken_;
    // The job each position is dealt to.
    std::vector<std::size_t> owner_;
    // Each job's next own position, the first position not taken, and one
    // past the last position taken.
    std::vector<std::size_t> own_;
    std::size_t lowest_ = 0;
    std::size_t end_ = 0;
};
