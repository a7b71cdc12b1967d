#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TTable.h"

class JobSessions;
class JobStop;
struct TableExport;

// The readers of a run's jobs that no table of their own needs: each a
// table object of a session of its own, lent to one job at a time, so that
// it reads a large table beside the job's own reader.
class SpareReaders {
public:
    // count readers of sessions from sessions, over the alias databaseName.
    // Made on the run's thread, as the jobs' sessions are.
    SpareReaders(JobSessions& sessions, const std::string& databaseName, std::size_t count);
    ~SpareReaders();
    SpareReaders(const SpareReaders&) = delete;
    SpareReaders& operator=(const SpareReaders&) = delete;

    // Whether a reader is free to borrow now; any thread.
    bool anyFree();
    // Up to most readers that no other job holds, for the job whose reads
    // stop as borrower says; any thread.
    std::vector<TTable*> borrow(std::size_t most, const JobStop& borrower);
    // The readers borrowed are free again; any thread.
    void giveBack(const std::vector<TTable*>& tables) noexcept;

private:
    struct Spare;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Spare>> spares_;
};

// One table written through several readers at once: its rowids cut into
// ranges, each range's lines made by one reader on a thread of its own,
// the lines written in rowid order through the one file. File, records and
// messages are those of one reader: a range that fails is read again by
// the job's own reader from the record where its lines stopped, numbering
// its records as the table does, and the rest of the table with it.
class SplitTable {
public:
    // Plans the split of run's table, named, its definitions read and its
    // columns chosen, closed: when its records come in rowid order, its
    // file holds at least run's options.splitTableBytes and a spare reader
    // of the run is free, borrows them. Raises as TTable::RowidExtentOf.
    explicit SplitTable(TableExport& run);
    // Ends the readers' threads and gives them back.
    ~SplitTable();
    SplitTable(const SplitTable&) = delete;
    SplitTable& operator=(const SplitTable&) = delete;

    bool planned() const noexcept { return ranges_ > 1; }
    // Opens run's table over its first range, as an open table for its
    // header and count; SetActive(false) closes it.
    void open();
    // Hands every record's line, in the table's order, to written; gives
    // how many there were. Raises what ended the table, after the lines of
    // the records before.
    using LineWritten = std::function<void(std::string_view line)>;
    std::uint64_t writeRecords(const LineWritten& written);

private:
    struct Lines;
    // The rowids of range number at, its first record numbered firstRecord.
    RowidRange range(std::size_t at, long long firstRecord) const;
    // Writes the lines of range at through the job's own reader, after
    // skipping the first skip records (written already); adds them to
    // records.
    void readOwn(std::size_t at, std::uint64_t skip, std::uint64_t& records,
                 const LineWritten& written);
    // A lent reader's life: reads every range its turn gives it, into
    // lines, until one fails or the split ends.
    void lend(std::size_t reader) noexcept;
    void stopLending() noexcept;

    TableExport& run_;
    std::optional<RowidExtent> extent_;
    std::size_t ranges_ = 0;
    std::vector<TTable*> readers_;
    std::unique_ptr<Lines> lines_;
};
