#include "defences/RecordBounds.h"

namespace {

// A record's cell takes at least this many bytes of its page: its place in
// the page's list of cells, its size, its key and its header.
constexpr std::uint64_t kSmallestCell = 4;
// Text stored as UTF-16 grows by half as SQLite hands it over in UTF-8; the
// margin keeps the smallest files clear of the bound.
constexpr std::uint64_t kPayloadMargin = std::uint64_t{1} << 16;

}  // namespace

RecordBounds::RecordBounds(std::uint64_t fileSize) noexcept
    : maxRecords_(fileSize / kSmallestCell + 1),
      recordsLeft_(maxRecords_),
      bytesLeft_(fileSize + fileSize / 2 + kPayloadMargin) {}

bool RecordBounds::admit(std::uint64_t payload) noexcept {
    if (recordsLeft_ == 0 || payload > bytesLeft_) return false;
    --recordsLeft_;
    bytesLeft_ -= payload;
    return true;
}

bool RecordBounds::canHold(std::int64_t records) const noexcept {
    return records >= 0 && static_cast<std::uint64_t>(records) <= maxRecords_;
}
