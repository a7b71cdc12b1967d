#include "TableClaims.h"

#include <algorithm>

namespace {

// The tables a job's session reads ahead of the one it writes.
constexpr std::size_t kReadAhead = 2;

}  // namespace

TableClaims::TableClaims(std::size_t tables, std::size_t jobs, std::size_t working)
    : jobs_(jobs),
      working_(std::min(working, jobs)),
      taken_(tables, false),
      owner_(tables),
      own_(jobs) {
    for (std::size_t position = 0; position < tables; ++position)
        owner_[position] = position % working_;
    for (std::size_t job = 0; job < jobs; ++job) own_[job] = job < working_ ? job : tables;
}

std::vector<std::size_t> TableClaims::dealt(std::size_t job) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::size_t> positions;
    for (std::size_t position = own_[job]; position < taken_.size(); ++position)
        if (owner_[position] == job && !taken_[position]) positions.push_back(position);
    return positions;
}

std::size_t TableClaims::dealing() const {
    const std::lock_guard lock(mutex_);
    return dealing_;
}

std::size_t TableClaims::working() const {
    const std::lock_guard lock(mutex_);
    return working_;
}

std::size_t TableClaims::firstUntaken(std::size_t from) const noexcept {
    while (from < taken_.size() && taken_[from]) ++from;
    return from;
}

std::size_t TableClaims::nextOwn(std::size_t job, std::size_t from) const noexcept {
    while (from < taken_.size() && (taken_[from] || owner_[from] != job)) ++from;
    return from;
}

std::optional<std::size_t> TableClaims::next(std::size_t job,
                                             const std::function<bool(std::size_t owner)>& heldUp) {
    const std::lock_guard lock(mutex_);
    std::size_t& own = own_[job];
    own = nextOwn(job, own);
    lowest_ = firstUntaken(lowest_);
    if (lowest_ == taken_.size()) return std::nullopt;
    std::size_t position = own;
    // The first untaken table makes its file before this job's own can: when
    // its owner is held up, waiting for it would hold this job up too.
    if (own >= taken_.size() || (lowest_ < own && heldUp(owner_[lowest_]))) position = lowest_;
    taken_[position] = true;
    end_ = std::max(end_, position + 1);
    return position;
}

std::optional<TableClaims::Joined> TableClaims::join() {
    const std::lock_guard lock(mutex_);
    if (working_ == jobs_) return std::nullopt;
    // What the working jobs may be reading ahead keeps its owner: each job's
    // next two tables lie within two rounds of the jobs after the last one
    // taken.
    lowest_ = firstUntaken(lowest_);
    if (lowest_ == taken_.size()) return std::nullopt;
    std::size_t from = end_ + kReadAhead * working_;
    // Near the end, every table left is dealt again: what was read ahead of
    // them is let go.
    if (from >= taken_.size()) from = lowest_;
    const std::size_t joining = working_++;
    // The one joining first, so that it starts right away on its own.
    for (std::size_t position = from; position < taken_.size(); ++position)
        owner_[position] = (joining + (position - from)) % working_;
    own_[joining] = from;
    ++dealing_;
    return Joined{.job = joining, .first = from};
}
