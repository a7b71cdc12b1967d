/*
 * Walks a batch whose first byte tells how it ends and whose records follow, each behind a mark
 * byte, until the end mark gives false or a failure to raise.
 */
#include "client/RecordBatch.h"

#include <string_view>

#include "client/ReaderClient.h"
#include "ground/Failure.h"
#include "ground/ReaderProtocol.h"

RecordBatch::RecordBatch(std::string reply, std::size_t batchAt, ReaderClient& client,
                         std::string tablePath)
    : bytes_(std::make_shared<const std::string>(std::move(reply))),
      cursor_(std::string_view(*bytes_).substr(batchAt)),
      client_(&client),
      tablePath_(std::move(tablePath)) {
    // Read here, ahead of the records, so that endsWithMore can be answered while they are still
    // unread.
    const std::uint8_t end = cursor_.u8();
    if (end > static_cast<std::uint8_t>(BatchEnd::Failed)) throw MalformedWire();
    end_ = static_cast<BatchEnd>(end);
}

bool RecordBatch::next(std::span<StoredValue> values) {
    // A batch made of nothing holds no record.
    if (client_ == nullptr) return false;
    std::optional<Failure> failure;
    try {
        const std::uint8_t mark = cursor_.u8();
        if (mark == kRecordMark) {
            readStoredRow(cursor_, values);
            return true;
        }
        if (mark != kBatchEndMark) throw MalformedWire();
        if (end_ != BatchEnd::Failed) return false;
        failure = readFailure(cursor_);
    } catch (const MalformedWire&) {
        // Must not return: failure is still empty here and is dereferenced below.
        client_->raiseReaderFault(tablePath_);
    }
    failure->raise();
}
