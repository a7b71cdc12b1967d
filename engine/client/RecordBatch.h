#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ground/ReaderProtocol.h"
#include "ground/StoredValue.h"
#include "ground/Wire.h"

class ReaderClient;

// One batch of records as the reader sent it, read record by record: the
// values point into the batch's bytes, which stay where they are for as
// long as the batch lives, wherever it is moved.
class RecordBatch {
public:
    RecordBatch() = default;
    // The batch that starts at offset batchAt of reply, about the table at
    // tablePath; client is told of a batch that is no batch. Raises
    // MalformedWire when its end is none of the ways a batch ends.
    RecordBatch(std::string reply, std::size_t batchAt, ReaderClient& client,
                std::string tablePath);

    // Whether another batch follows on request once this one is read.
    bool endsWithMore() const noexcept { return end_ == BatchEnd::More; }
    // Whether the table's records are all in this batch or those before.
    bool endsTheTable() const noexcept { return end_ == BatchEnd::Done; }

    // Reads the next record into values (one per column, as many as values
    // holds): false at the batch's end. When reading the table failed after
    // the records before, raises that failure there; when the batch is no
    // batch, ends the reader and raises TableFileDamaged (see ReaderClient).
    bool next(std::span<StoredValue> values);

    // The bytes the values read point into, for a holder that outlives
    // the batch.
    const std::shared_ptr<const std::string>& bytes() const noexcept { return bytes_; }
    // The bytes after the records read so far.
    std::string_view unread() const noexcept { return cursor_.unread(); }

private:
    std::shared_ptr<const std::string> bytes_;
    WireDecoder cursor_;
    BatchEnd end_ = BatchEnd::Done;
    ReaderClient* client_ = nullptr;
    std::string tablePath_;
};
