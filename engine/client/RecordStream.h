#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/ReaderClient.h"
#include "client/RecordBatch.h"
#include "ground/StoredValue.h"

// The records of one table as the reader sends them, batch after batch: the
// next two batches are asked for as soon as one arrives with more after it,
// so the reader reads on while the program takes one in and works through
// another. The stream owns
// every request it waits on; let go, it waits on none of them any more.
class RecordStream {
public:
    // Whether the reader sends the table's count after its first batch
    // unasked (a table read ahead), or is asked for it when it is wanted.
    enum class Count { Follows, Asked };

    // A stream that holds no record.
    RecordStream() = default;
    // The records the request of ticket began to send, first being the
    // batch it was answered with; table is the program's number of the
    // table at the reader.
    RecordStream(ReaderClient& reader, std::uint32_t table, ReaderTicket ticket, RecordBatch first,
                 Count count);

    // Calls sent once the reader has sent the last batch it will (at once
    // when it has): true when the table was read to its end, false when
    // reading it failed. The reader lets go of the file then.
    void whenAllSent(std::function<void(bool readWhole)> sent);

    // Reads the next record into values (one per column): false once the
    // table's records are all read. Raises what reading the record failed
    // with (see RecordBatch::next), or what awaiting its batch raised (see
    // ReaderClient::rows).
    bool next(std::span<StoredValue> values) {
        return nextInBatch(values) || nextAfterBatch(values);
    }
    // The two halves of next: the next record of the batch at hand, false
    // at its end; then, once that gave false, the first of the batches
    // after it, false at the table's end.
    bool nextInBatch(std::span<StoredValue> values) { return state_ && state_->batch.next(values); }
    bool nextAfterBatch(std::span<StoredValue> values) {
        return state_ && nextFromLaterBatch(values);
    }
    // The bytes the records of the batch at hand point into (none for a
    // stream of no record), and those of them not read yet.
    std::shared_ptr<const std::string> batchBytes() const {
        return state_ ? state_->batch.bytes() : nullptr;
    }
    std::string_view batchUnread() const {
        return state_ ? state_->batch.unread() : std::string_view();
    }

    // How many records the table holds, asked of the reader once. Raises
    // as ReaderClient::count.
    std::int64_t count();

private:
    // A stream's state, which waits on no request once it is let go.
    struct State {
        ReaderClient& reader;
        std::uint32_t table;
        // The request that began the stream: the batches after its first
        // are asked for as its own.
        ReaderTicket ticket;
        RecordBatch batch;
        // The batches asked for, in the order asked; those asked beyond the
        // table's last batch are let go unanswered.
        std::deque<ReaderTicket> nextBatches;
        // The request the count is awaited from, once there is one.
        std::optional<ReaderTicket> countFrom;
        std::optional<std::int64_t> records;
        std::function<void(bool)> allSent;

        ~State();
    };

    // Reads the next record from the batches after the one read through.
    bool nextFromLaterBatch(std::span<StoredValue> values);
    // Takes batch as the one to read on, asking for the next ones at once
    // when more follow.
    void take(RecordBatch batch);
    void tellAllSent();

    std::unique_ptr<State> state_;
};
