#include "TableReadAhead.h"

#include <time.h>

#include <algorithm>

#include "Exceptions.h"
#include "ReaderProtocol.h"
#include "TableReaderLink.h"

namespace {

// Longer than the tick of any file system's times: a file whose last change
// is this much older than the read-ahead shows any later change in them.
constexpr std::int64_t kSettledNs = 2'000'000'000;
constexpr std::size_t kTablesAhead = 2;

std::int64_t wallClockNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

TableReadAhead::TableReadAhead(TableReaderLink& reader)
    : reader_(reader), table_(reader.newTable()) {}

void TableReadAhead::listed(std::vector<std::string> paths) {
    clear();
    listed_ = std::move(paths);
}

void TableReadAhead::clear() noexcept {
    for (const Asked& asked : asked_) reader_.abandon(asked.sequence);
    asked_.clear();
    listed_.clear();
}

void TableReadAhead::after(const std::string& path, const std::vector<Secret>& passwords) {
    auto last = std::find(listed_.begin(), listed_.end(), asked_.empty() ? path : asked_.back().path);
    while (asked_.size() < kTablesAhead && last != listed_.end() && ++last != listed_.end()) {
        const std::string& next = *last;
        const std::int64_t askedAt = wallClockNs();
        try {
            const TableFiles files = TableFiles::open(next);
            const std::uint32_t sequence = reader_.send(
                ReaderRequest::ReadAhead, table_,
                [&](WireWriter& out) {
                    writeTableFiles(out, files);
                    writePasswords(out, passwords);
                },
                {ReaderReply::Described, ReaderReply::Selected, ReaderReply::Count}, next,
                descriptorsOf(files));
            asked_.push_back({sequence, next, askedAt, std::nullopt});
        } catch (const EDatabaseError&) {
            return;
        }
    }
}

void TableReadAhead::settle(const InterruptHook* hook) {
    for (auto asked = asked_.begin(); asked != asked_.end();) {
        if (asked->described) {
            ++asked;
            continue;
        }
        const std::optional<FileStamp> atPath = stampAtPath(asked->path);
        try {
            asked->described =
                reader_.await(asked->sequence, ReaderReply::Described, asked->path, hook,
                              largestReplyAbout(atPath ? atPath->size : 0));
            ++asked;
        } catch (const EDatabaseError&) {
            reader_.abandon(asked->sequence);
            asked = asked_.erase(asked);
        }
    }
}

std::optional<TableReadAhead::Asked> TableReadAhead::take(const std::string& path,
                                                          const InterruptHook* hook) {
    if (!asked_.empty() && asked_.front().path == path) {
        Asked asked = std::move(asked_.front());
        asked_.pop_front();
        return asked;
    }
    settle(hook);
    for (const Asked& asked : asked_) reader_.abandon(asked.sequence);
    asked_.clear();
    return std::nullopt;
}

bool TableReadAhead::isCurrent(const Asked& asked, const FileStamp& described,
                               const std::optional<FileStamp>& atPath) {
    if (!atPath || *atPath != described) return false;
    if (std::max(described.modifiedNs, described.changedNs) > asked.askedAtNs - kSettledNs)
        return false;
    // The reader refuses a file whose log holds changes; they may have come
    // since it read the file.
    const std::optional<FileStamp> log = stampAtPath(asked.path + "-wal");
    return !log || log->size == 0;
}
