#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Which job writes which of a run's tables. Tables are dealt round the jobs
// in export order (job j of n gets positions j, j + n, j + 2n, ...), so that
// a job knows from the start the tables it reads, in their order, and its
// session can read them ahead; and the jobs keep close together in export
// order, where the tables make their files. A job whose own tables are done,
// or that would wait behind a job held up by a long table, takes the first
// table no job took yet instead.
class TableClaims {
public:
    TableClaims(std::size_t tables, std::size_t jobs);

    // The positions dealt to job, in the order it takes them.
    std::vector<std::size_t> dealt(std::size_t job) const;

    // The position job writes next, or nothing once every table is taken.
    // heldUp(owner): whether the job owner is held up by a long table, so
    // that its tables after are better taken by another. Any thread.
    std::optional<std::size_t> next(std::size_t job,
                                    const std::function<bool(std::size_t owner)>& heldUp);

private:
    std::size_t firstUntaken(std::size_t from) const noexcept;

    const std::size_t jobs_;
    std::mutex mutex_;
    std::vector<bool> taken_;
    // Each job's next own position, and the first position not taken.
    std::vector<std::size_t> own_;
    std::size_t lowest_ = 0;
};
