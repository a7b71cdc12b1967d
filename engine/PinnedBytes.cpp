#include "PinnedBytes.h"

#include <algorithm>
#include <cstring>

void PinnedBytes::pin(std::uint64_t offset, std::string bytes) {
    total_ += bytes.size();
    ranges_.emplace(offset, std::move(bytes));
}

bool PinnedBytes::overlay(void* buffer, std::uint64_t length, std::uint64_t offset) const noexcept {
    const std::uint64_t end = offset + length;
    std::uint64_t covered = 0;
    // Ranges are pages that do not overlap: only the one starting at or before
    // offset and those starting inside the request can reach into it.
    auto range = ranges_.upper_bound(offset);
    if (range != ranges_.begin()) --range;
    for (; range != ranges_.end() && range->first < end; ++range) {
        const std::uint64_t from = std::max(offset, range->first);
        const std::uint64_t to = std::min(end, range->first + range->second.size());
        if (from >= to) continue;
        std::memcpy(static_cast<char*>(buffer) + (from - offset),
                    range->second.data() + (from - range->first), to - from);
        covered += to - from;
    }
    return covered == length;
}
