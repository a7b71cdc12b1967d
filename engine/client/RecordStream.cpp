#include "client/RecordStream.h"

#include <utility>

RecordStream::RecordStream(ReaderClient& reader, std::uint32_t table, ReaderTicket ticket,
                           RecordBatch first, Count count)
    : reader_(&reader), table_(table), ticket_(std::move(ticket)) {
    if (count == Count::Follows) countFrom_ = ticket_;
    take(std::move(first));
}

RecordStream::RecordStream(RecordStream&& other) noexcept {
    *this = std::move(other);
}

RecordStream& RecordStream::operator=(RecordStream&& other) noexcept {
    if (this == &other) return *this;
    abandon();
    reader_ = std::exchange(other.reader_, nullptr);
    table_ = other.table_;
    ticket_ = std::move(other.ticket_);
    batch_ = std::exchange(other.batch_, RecordBatch());
    nextBatch_ = std::exchange(other.nextBatch_, std::nullopt);
    countFrom_ = std::exchange(other.countFrom_, std::nullopt);
    records_ = std::exchange(other.records_, std::nullopt);
    allSent_ = std::exchange(other.allSent_, nullptr);
    return *this;
}

RecordStream::~RecordStream() {
    abandon();
}

void RecordStream::abandon() noexcept {
    if (reader_ == nullptr) return;
    for (const auto* ticket : {&nextBatch_, &countFrom_})
        if (*ticket) reader_->abandon(**ticket);
    nextBatch_.reset();
    countFrom_.reset();
}

void RecordStream::whenAllSent(std::function<void(bool readWhole)> sent) {
    allSent_ = std::move(sent);
    if (!batch_.endsWithMore()) tellAllSent();
}

void RecordStream::tellAllSent() {
    if (auto sent = std::exchange(allSent_, nullptr)) sent(batch_.endsTheTable());
}

void RecordStream::take(RecordBatch batch) {
    batch_ = std::move(batch);
    if (batch_.endsWithMore())
        nextBatch_ = reader_->moreRows(table_, ticket_);
    else
        tellAllSent();
}

bool RecordStream::next(std::vector<StoredValue>& values) {
    for (;;) {
        if (batch_.next(values)) return true;
        if (!batch_.endsWithMore()) return false;
        // Asked again when asking failed before.
        if (!nextBatch_) nextBatch_ = reader_->moreRows(table_, ticket_);
        const ReaderTicket ticket = *std::exchange(nextBatch_, std::nullopt);
        take(reader_->rows(ticket));
    }
}

std::int64_t RecordStream::count() {
    if (records_) return *records_;
    if (reader_ == nullptr) return 0;
    if (!countFrom_) countFrom_ = reader_->countRecords(table_, ticket_);
    records_ = reader_->count(*countFrom_);
    countFrom_.reset();
    return *records_;
}
