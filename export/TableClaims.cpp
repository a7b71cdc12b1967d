#include "TableClaims.h"

TableClaims::TableClaims(std::size_t tables, std::size_t jobs)
    : jobs_(jobs), taken_(tables, false), own_(jobs) {
    for (std::size_t job = 0; job < jobs; ++job) own_[job] = job;
}

std::vector<std::size_t> TableClaims::dealt(std::size_t job) const {
    std::vector<std::size_t> positions;
    for (std::size_t position = job; position < taken_.size(); position += jobs_)
        positions.push_back(position);
    return positions;
}

std::size_t TableClaims::firstUntaken(std::size_t from) const noexcept {
    while (from < taken_.size() && taken_[from]) ++from;
    return from;
}

std::optional<std::size_t> TableClaims::next(std::size_t job,
                                             const std::function<bool(std::size_t owner)>& heldUp) {
    const std::lock_guard lock(mutex_);
    std::size_t& own = own_[job];
    while (own < taken_.size() && taken_[own]) own += jobs_;
    lowest_ = firstUntaken(lowest_);
    if (lowest_ == taken_.size()) return std::nullopt;
    std::size_t position = own;
    // The first untaken table makes its file before this job's own can: when
    // its owner is held up, waiting for it would hold this job up too.
    if (own >= taken_.size() || (lowest_ < own && heldUp(lowest_ % jobs_))) position = lowest_;
    taken_[position] = true;
    return position;
}
