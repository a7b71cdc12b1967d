#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "client/ReaderClient.h"
#include "client/RecordBatch.h"
#include "ground/StoredValue.h"

// The records of one table as the reader sends them, batch after batch: the
// next batch is asked for as soon as one arrives with more after it, so the
// reader reads it while the program works through this one. The stream owns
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
    bool next(std::vector<StoredValue>& values) {
        return state_ && (state_->batch.next(values) || nextFromLaterBatch(values));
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
        std::optional<ReaderTicket> nextBatch;
        // The request the count is awaited from, once there is one.
        std::optional<ReaderTicket> countFrom;
        std::optional<std::int64_t> records;
        std::function<void(bool)> allSent;

        ~State();
    };

    // Reads the next record from the batches after the one read through.
    bool nextFromLaterBatch(std::vector<StoredValue>& values);
    // Takes batch as the one to read on, asking for the next one at once
    // when more follow.
    void take(RecordBatch batch);
    void tellAllSent();

    std::unique_ptr<State> state_;
};
