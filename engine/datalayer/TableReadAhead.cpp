#include "datalayer/TableReadAhead.h"

#include <time.h>

#include <algorithm>
#include <utility>

#include "Exceptions.h"
#include "ground/ReaderLimits.h"

namespace {

std::int64_t wallClockNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

TableReadAhead::TableReadAhead(ReaderClient& reader) : reader_(reader), table_(reader.newTable()) {}

void TableReadAhead::listed(std::vector<Listed> tables) {
    clear();
    listed_ = std::move(tables);
}

std::vector<TableReadAhead::Listed>::iterator TableReadAhead::find(const std::string& path) {
    // Tables are mostly read in their order: the one after the last found
    // is the first looked at.
    const auto matches = [&](const Listed& table) { return table.path == path; };
    const auto from = listed_.begin() + static_cast<std::ptrdiff_t>(lastFound_);
    auto found = std::find_if(from, listed_.end(), matches);
    if (found == listed_.end()) {
        found = std::find_if(listed_.begin(), from, matches);
        if (found == from) found = listed_.end();
    }
    lastFound_ = found == listed_.end() ? 0 : static_cast<std::size_t>(found - listed_.begin());
    return found;
}

void TableReadAhead::clear() noexcept {
    letGoOfAsked();
    listed_.clear();
    lastFound_ = 0;
}

void TableReadAhead::letGoOfAsked() noexcept {
    for (const Asked& asked : asked_)
        if (asked.ticket) reader_.abandon(*asked.ticket);
    asked_.clear();
}

void TableReadAhead::after(const std::string& path, const std::vector<Secret>& passwords) {
    auto last = find(asked_.empty() ? path : asked_.back().path);
    while (asked_.size() < ReaderLimits::kTablesAhead && last != listed_.end() &&
           ++last != listed_.end()) {
        const std::int64_t askedAt = wallClockNs();
        try {
            Asked asked{last->path, askedAt, {}, std::nullopt, std::nullopt};
            // What the reader would read of a file changed this lately could
            // never be taken: the reader is left to read the ones after it.
            // A file's times only grow (its change time at least), so one the
            // listing found changed too lately is so still.
            const std::optional<FileStamp> stamp =
                last->stamp ? last->stamp : stampAtPath(last->path);
            if (stamp && settledAt(*stamp, askedAt)) {
                const TableFiles files = TableFiles::open(last->path);
                // One that could not be looked at is never taken (Read::current).
                asked.stamp = files.stamp.value_or(FileStamp{});
                asked.ticket = reader_.ask(ReaderRequest::ReadAhead, table_, files, passwords);
            }
            asked_.push_back(std::move(asked));
        } catch (const EDatabaseError&) {
            return;
        }
    }
}

void TableReadAhead::answer(Asked& asked) {
    const ReaderTicket ticket = *std::exchange(asked.ticket, std::nullopt);
    try {
        if (std::optional<Selected> selected = reader_.selectedAhead(ticket)) {
            asked.read =
                Read{asked.path, asked.stamp, asked.askedAtNs, std::move(selected->definitions),
                     RecordStream(reader_, table_, ticket, std::move(selected->first),
                                  RecordStream::Count::Follows)};
            return;
        }
    } catch (const EDatabaseError&) {
        // Read at its turn: a failure then comes as it would have.
    }
    reader_.abandon(ticket);
}

void TableReadAhead::awaitAnswers() {
    for (Asked& asked : asked_)
        if (asked.ticket) answer(asked);
}

std::optional<TableReadAhead::Read> TableReadAhead::take(const std::string& path) {
    if (asked_.empty() || asked_.front().path != path) {
        awaitAnswers();
        letGoOfAsked();
        return std::nullopt;
    }
    Asked asked = std::move(asked_.front());
    asked_.pop_front();
    if (asked.ticket) answer(asked);
    if (!asked.read || !asked.read->current()) return std::nullopt;
    return std::move(asked.read);
}

bool TableReadAhead::Read::current() const {
    const std::optional<FileStamp> atPath = stampAtPath(path);
    if (!atPath || *atPath != stamp || !settledAt(stamp, askedAtNs)) return false;
    // The reader refuses a file whose log holds changes; they may have come
    // since it read the file.
    const std::optional<FileStamp> log = stampAtPath(path + "-wal");
    return !log || log->size == 0;
}

bool TableReadAhead::settledAt(const FileStamp& stamp, std::int64_t askedAtNs) noexcept {
    return std::max(stamp.modifiedNs, stamp.changedNs) <= askedAtNs - ReaderLimits::kSettledNs;
}
