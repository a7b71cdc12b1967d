#include "SplitTableWriting.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <utility>

#include "ExportOptions.h"
#include "Guarded.h"
#include "JobSessions.h"
#include "MadeLines.h"
#include "TSession.h"
#include "TableWriting.h"

namespace {

// A range holds about this much of the file: small enough that each lent
// reader makes a whole range's lines while the ranges before it are
// written, large enough that a range's request costs nothing beside it.
constexpr std::uint64_t kRangeFileBytes = 2u << 20;
// The lines a lent reader may hold ahead of the writing, and the block it
// hands them on in: together what a split costs in memory per reader.
constexpr std::size_t kHeldLineBytes = 4u << 20;
constexpr std::size_t kBlockBytes = 256u << 10;

// A spare reader's reads stop as those of the job it is lent to.
class LentStop : public JobStop {
public:
    const std::string& table() const noexcept override {
        static const std::string none;
        const JobStop* borrower = borrower_.load();
        return borrower != nullptr ? borrower->table() : none;
    }
    bool cancelled() const noexcept override {
        const JobStop* borrower = borrower_.load();
        return borrower != nullptr && borrower->cancelled();
    }
    void lendTo(const JobStop* borrower) noexcept { borrower_.store(borrower); }

private:
    std::atomic<const JobStop*> borrower_{nullptr};
};

}  // namespace

struct SpareReaders::Spare {
    LentStop stop;
    std::unique_ptr<TSession> session;
    std::unique_ptr<TTable> table;
    bool lent = false;
};

SpareReaders::SpareReaders(JobSessions& sessions, const std::string& databaseName,
                           std::size_t count) {
    for (std::size_t made = 0; made < count; ++made) {
        auto spare = std::make_unique<Spare>();
        spare->session = sessions.sessionForJob(spare->stop);
        spare->table = spare->session->CreateTable();
        spare->table->SetDatabaseName(databaseName);
        spares_.push_back(std::move(spare));
    }
}

SpareReaders::~SpareReaders() = default;

bool SpareReaders::anyFree() {
    const std::lock_guard lock(mutex_);
    return std::any_of(spares_.begin(), spares_.end(),
                       [](const std::unique_ptr<Spare>& spare) { return !spare->lent; });
}

std::vector<TTable*> SpareReaders::borrow(std::size_t most, const JobStop& borrower) {
    const std::lock_guard lock(mutex_);
    std::vector<TTable*> borrowed;
    for (const auto& spare : spares_) {
        if (borrowed.size() >= most) break;
        if (spare->lent) continue;
        spare->lent = true;
        spare->stop.lendTo(&borrower);
        borrowed.push_back(spare->table.get());
    }
    return borrowed;
}

void SpareReaders::giveBack(const std::vector<TTable*>& tables) noexcept {
    const std::lock_guard lock(mutex_);
    for (const auto& spare : spares_) {
        if (std::find(tables.begin(), tables.end(), spare->table.get()) == tables.end()) continue;
        spare->stop.lendTo(nullptr);
        spare->lent = false;
    }
}

namespace {

// Lines a lent reader made.
struct LineBlock {
    MadeLines lines;
    // The block is its range's last; error, when set, ended the range
    // after the block's lines.
    bool endsRange = false;
    std::exception_ptr error;

    // An empty block with room for a full one's lines.
    static LineBlock withRoom() {
        LineBlock block;
        block.lines = MadeLines::withRoom(kBlockBytes + kBlockBytes / 4, kBlockBytes / 64);
        return block;
    }
};

// The blocks one lent reader hands the writing, at most kHeldLineBytes
// of them held at once.
struct LineQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<LineBlock> blocks;
    std::size_t held = 0;
};

}  // namespace

struct SplitTable::Lines {
    explicit Lines(std::size_t readers) : queues(readers) {}

    // False when the split ended before block could be handed on.
    bool put(std::size_t reader, LineBlock block) {
        LineQueue& queue = queues[reader];
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return stop.load() || queue.held < kHeldLineBytes; });
        if (stop.load()) return false;
        queue.held += block.lines.text.size();
        queue.blocks.push_back(std::move(block));
        queue.changed.notify_all();
        return true;
    }
    LineBlock take(std::size_t reader) {
        LineQueue& queue = queues[reader];
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return !queue.blocks.empty(); });
        LineBlock block = std::move(queue.blocks.front());
        queue.blocks.pop_front();
        queue.held -= block.lines.text.size();
        queue.changed.notify_all();
        return block;
    }
    void end() noexcept {
        stop.store(true);
        for (LineQueue& queue : queues) {
            const std::lock_guard lock(queue.mutex);
            queue.changed.notify_all();
        }
    }

    std::vector<LineQueue> queues;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

SplitTable::SplitTable(TableExport& run) : run_(run) {
    const ExportOptions& options = run.common.options;
    if (run.common.spares == nullptr || run.jobStop == nullptr || options.jobs < 2) return;
    // A table is looked at only while a reader is free to share it, and
    // holds none while it is looked at: a small one would keep them from
    // a large one.
    if (!run.common.spares->anyFree()) return;
    extent_ = run.table.RowidExtentOf();
    if (!extent_ || extent_->fileBytes < options.splitTableBytes || extent_->first == extent_->last)
        return;
    readers_ = run.common.spares->borrow(options.jobs - 1, *run.jobStop);
    if (readers_.empty()) return;
    // Two rounds of ranges at least, so that every reader reads ahead
    // while the writing waits on another.
    const std::uint64_t wanted =
        std::max<std::uint64_t>(extent_->fileBytes / kRangeFileBytes, 2 * (readers_.size() + 1));
    // Rowids may lie anywhere from the least to the greatest: counted
    // without a sign, their span fits.
    const std::uint64_t span =
        static_cast<std::uint64_t>(extent_->last) - static_cast<std::uint64_t>(extent_->first);
    ranges_ = static_cast<std::size_t>(span < wanted - 1 ? span + 1 : wanted);
    for (TTable* reader : readers_) reader->SetTableName(run.table.TableName());
}

SplitTable::~SplitTable() {
    stopLending();
    if (!readers_.empty()) run_.common.spares->giveBack(readers_);
}

RowidRange SplitTable::range(std::size_t at, long long firstRecord) const {
    // Range at starts at the at-th part of the rowids' count n + 1, which
    // may be 2^64: taken as q parts of ranges_ and r over, neither term
    // overflows.
    const std::uint64_t n =
        static_cast<std::uint64_t>(extent_->last) - static_cast<std::uint64_t>(extent_->first);
    std::uint64_t q = n / ranges_;
    std::uint64_t r = n % ranges_ + 1;
    if (r == ranges_) {
        ++q;
        r = 0;
    }
    const auto startOf = [&](std::size_t part) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(extent_->first) + q * part +
                                         r * part / ranges_);
    };
    const std::int64_t last =
        at + 1 == ranges_
            ? extent_->last
            : static_cast<std::int64_t>(static_cast<std::uint64_t>(startOf(at + 1)) - 1);
    return {startOf(at), last, extent_->state, firstRecord};
}

void SplitTable::open() {
    run_.table.OpenRange(range(0, 1));
}

void SplitTable::readOwn(std::size_t at, std::uint64_t skip, std::uint64_t& records,
                         const LineWritten& written) {
    TTable& table = run_.table;
    // records holds the skipped.
    table.OpenRange(range(at, static_cast<long long>(records - skip) + 1));
    for (; skip > 0 && !table.Eof(); --skip) table.Next();
    for (; !table.Eof(); table.Next()) {
        buildRecordOf(run_);
        written(run_.line);
        ++records;
    }
    table.SetActive(false);
}

void SplitTable::lend(std::size_t reader) noexcept {
    // The job's own reader is lent too: the job's thread writes the lines.
    TTable& table = reader == 0 ? run_.table : *readers_[reader - 1];
    TableExport lent{
        .common = run_.common, .window = run_.window, .table = table, .columns = run_.columns};
    const std::size_t readers = readers_.size() + 1;
    for (std::size_t at = reader; at < ranges_ && !lines_->stop.load(); at += readers) {
        LineBlock block = LineBlock::withRoom();
        try {
            guarded(
                [&] {
                    // The first range is open since the header was made.
                    if (at > 0) table.OpenRange(range(at, 1));
                    for (; !table.Eof() && !lines_->stop.load(); table.Next()) {
                        buildRecordOf(lent);
                        block.lines.add(lent.line);
                        if (block.lines.text.size() >= kBlockBytes &&
                            !lines_->put(reader, std::exchange(block, LineBlock::withRoom())))
                            return;
                    }
                },
                [&] { table.SetActive(false); });
        } catch (...) {
            block.error = std::current_exception();
        }
        block.endsRange = true;
        const bool failed = block.error != nullptr;
        if (!lines_->put(reader, std::move(block)) || failed) return;
    }
}

void SplitTable::stopLending() noexcept {
    if (!lines_) return;
    lines_->end();
    for (std::thread& thread : lines_->threads)
        if (thread.joinable()) thread.join();
    lines_.reset();
}

std::uint64_t SplitTable::writeRecords(const LineWritten& written) {
    const std::size_t readers = readers_.size() + 1;
    // The first range, open for the header, is read on by the thread of
    // the job's own reader.
    lines_ = std::make_unique<Lines>(readers);
    for (std::size_t reader = 0; reader < readers; ++reader)
        lines_->threads.emplace_back(&SplitTable::lend, this, reader);
    std::uint64_t records = 0;
    // From the first range that fails on, the job's own reader reads on alone.
    bool alone = false;
    guarded(
        [&] {
            for (std::size_t at = 0; at < ranges_; ++at) {
                if (alone) {
                    readOwn(at, 0, records, written);
                    continue;
                }
                const std::uint64_t before = records;
                for (;;) {
                    LineBlock block = lines_->take(at % readers);
                    records += block.lines.writeTo(written);
                    if (block.error) {
                        // Read again, its records numbered as the table's,
                        // its failure comes as one reader meets it.
                        stopLending();
                        alone = true;
                        readOwn(at, records - before, records, written);
                        break;
                    }
                    if (block.endsRange) break;
                }
            }
        },
        [&] { stopLending(); });
    return records;
}
