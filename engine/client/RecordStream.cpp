/*
 * Joins a table's batches into one run of records. The constructor and nextFromLaterBatch both
 * hand their batch to take, which keeps the queue of tickets filled while more follows, and
 * otherwise empties it and reports the end. Tickets are used oldest first, so batches are read in
 * the order asked.
 */
#include "client/RecordStream.h"

#include <utility>

RecordStream::RecordStream(ReaderClient& reader, std::uint32_t table, ReaderTicket ticket,
                           RecordBatch first, Count count)
    : state_(new State{reader, table, std::move(ticket), {}, {}, {}, {}, {}}) {
    // The count is awaited under the ticket that began the stream, so count() sends no request of
    // its own.
    if (count == Count::Follows) state_->countFrom = state_->ticket;
    take(std::move(first));
}

namespace {

// Two batches asked ahead keep the reader reading while the program takes
// one in; more would only hold more memory.
constexpr std::size_t kBatchesAsked = 2;

}  // namespace

RecordStream::State::~State() {
    for (const ReaderTicket& asked : nextBatches) reader.abandon(asked);
    if (countFrom) reader.abandon(*countFrom);
}

void RecordStream::whenAllSent(std::function<void(bool readWhole)> sent) {
    if (!state_) return;
    state_->allSent = std::move(sent);
    if (!state_->batch.endsWithMore()) tellAllSent();
}

void RecordStream::tellAllSent() {
    // Emptied before the call, so a callback runs at most once.
    if (auto sent = std::exchange(state_->allSent, nullptr)) sent(state_->batch.endsTheTable());
}

void RecordStream::take(RecordBatch batch) {
    state_->batch = std::move(batch);
    if (state_->batch.endsWithMore()) {
        // The first batch asks for two; a later one has used up a ticket, so usually one is asked.
        while (state_->nextBatches.size() < kBatchesAsked)
            state_->nextBatches.push_back(state_->reader.moreRows(state_->table, state_->ticket));
    } else {
        // The reader answers those with a failure of their own: nobody waits
        // for it.
        for (const ReaderTicket& asked : state_->nextBatches) state_->reader.abandon(asked);
        state_->nextBatches.clear();
        tellAllSent();
    }
}

bool RecordStream::nextFromLaterBatch(std::span<StoredValue> values) {
    // Goes on past a batch that holds no record but ends with more.
    while (state_->batch.endsWithMore()) {
        // Asked again when asking failed before.
        if (state_->nextBatches.empty())
            state_->nextBatches.push_back(state_->reader.moreRows(state_->table, state_->ticket));
        const ReaderTicket ticket = state_->nextBatches.front();
        // Taken off before the wait: should rows raise, the ticket is no longer queued for a
        // second wait.
        state_->nextBatches.pop_front();
        take(state_->reader.rows(ticket));
        if (state_->batch.next(values)) return true;
    }
    return false;
}

std::int64_t RecordStream::count() {
    if (!state_) return 0;
    if (!state_->records) {
        if (!state_->countFrom)
            state_->countFrom = state_->reader.countRecords(state_->table, state_->ticket);
        state_->records = state_->reader.count(*state_->countFrom);
        state_->countFrom.reset();
    }
    return *state_->records;
}
