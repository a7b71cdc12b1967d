#include "LinesMadeAhead.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MadeLines.h"
#include "TRecords.h"
#include "TTable.h"
#include "TableWriting.h"

namespace {

// Two makers keep up with one reader on the lines of any table measured
// (scan_benchmark); the table's thread then only reads and writes.
constexpr std::size_t kMakers = 2;
// Batches read and not yet written, the first being written: what the
// table holds in memory beyond the file's block, whatever its size.
constexpr std::size_t kBatchesHeld = 2 * kMakers + 2;

// A batch of records handed out by the table, and the lines made of them:
// each line ends where its end says, without its line end.
struct Batch {
    std::unique_ptr<TRecords> records;
    MadeLines lines;
    // What ended the records, after the lines made.
    std::exception_ptr error;
    bool made = false;
};

// What the lines of a maker's last batch took: the next batch's are made
// with room for about as much, so that they are not copied as they grow.
struct Room {
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

// Makes the lines of batch's records, until the records end, fail, or
// stop is set; lets go of the records.
void makeLines(const TableExport& run, Batch& batch, const std::atomic<bool>& stop, Room& room) {
    std::string line;
    std::string scratch;
    batch.lines = MadeLines::withRoom(room.bytes + room.bytes / 4, room.lines + room.lines / 4);
    try {
        for (TRecords& records = *batch.records; !records.Eof() && !stop.load(); records.Next()) {
            buildLineOf(run.common, run.columns, records, line, scratch);
            batch.lines.add(line);
        }
    } catch (...) {
        batch.error = std::current_exception();
    }
    batch.records.reset();
    room = {batch.lines.text.size(), batch.lines.ends.size()};
}

// Threads that make the lines of the batches handed to them, in the order
// handed; ended and joined when they go.
class LineMakers {
public:
    explicit LineMakers(const TableExport& run) : run_(run) {
        for (std::size_t made = 0; made < kMakers; ++made)
            threads_.emplace_back(&LineMakers::work, this);
    }
    ~LineMakers() {
        {
            const std::lock_guard lock(mutex_);
            stop_.store(true);
            changed_.notify_all();
        }
        for (std::thread& thread : threads_) thread.join();
    }
    LineMakers(const LineMakers&) = delete;
    LineMakers& operator=(const LineMakers&) = delete;

    // batch is a maker's until made.
    void make(Batch& batch) {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(&batch);
        changed_.notify_all();
    }
    bool made(const Batch& batch) {
        const std::lock_guard lock(mutex_);
        return batch.made;
    }
    void awaitMade(const Batch& batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batch.made; });
    }

private:
    void work() noexcept {
        Room room;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_.load() || !waiting_.empty(); });
            if (stop_.load()) return;
            Batch& batch = *waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            makeLines(run_, batch, stop_, room);
            lock.lock();
            batch.made = true;
            changed_.notify_all();
        }
    }

    const TableExport& run_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> waiting_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

std::uint64_t writeLinesMadeAhead(TableExport& run, std::unique_ptr<TRecords> first,
                                  const LineWritten& written) {
    std::uint64_t records = 0;
    const auto write = [&](const Batch& batch) {
        records += batch.lines.writeTo(written);
        if (batch.error) std::rethrow_exception(batch.error);
    };
    auto batch = std::make_unique<Batch>();
    batch->records = std::move(first);
    // A table of one batch is not worth a thread.
    if (run.table.Eof()) {
        const std::atomic<bool> never{false};
        Room room;
        makeLines(run, *batch, never, room);
        write(*batch);
        return records;
    }
    // Declared after the batches, the makers end before the batches go.
    std::deque<std::unique_ptr<Batch>> held;
    LineMakers makers(run);
    makers.make(*batch);
    held.push_back(std::move(batch));
    while (!held.empty() || !run.table.Eof()) {
        // Reading on while the oldest batch is made keeps the reader busy.
        if (!run.table.Eof() &&
            (held.empty() || (held.size() < kBatchesHeld && !makers.made(*held.front())))) {
            batch = std::make_unique<Batch>();
            batch->records = run.table.TakeRecords();
            makers.make(*batch);
            held.push_back(std::move(batch));
            continue;
        }
        makers.awaitMade(*held.front());
        write(*held.front());
        held.pop_front();
    }
    return records;
}
