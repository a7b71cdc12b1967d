/*
 * Holds pieces of a file in memory and lays them over later reads of it. pin merges a new piece
 * with its neighbours, so the ranges stay sorted with gaps between them, and a lookup need step
 * back by one range at most. stillIn compares the pieces with the file itself.
 */
#include "defences/PinnedBytes.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

void PinnedBytes::pin(std::uint64_t offset, std::string_view bytes) {
    if (bytes.empty()) return;
    std::uint64_t start = offset;
    std::uint64_t end = offset + bytes.size();
    // Every range that overlaps or touches the new one joins it.
    auto first = ranges_.upper_bound(start);
    // upper_bound finds the first range starting past start; the one before it may still reach the
    // new bytes.
    if (first != ranges_.begin() &&
        std::prev(first)->first + std::prev(first)->second.size() >= start)
        --first;
    auto last = first;
    while (last != ranges_.end() && last->first <= end) {
        start = std::min(start, last->first);
        end = std::max(end, last->first + last->second.size());
        ++last;
    }
    std::string joined(end - start, '\0');
    joined.replace(offset - start, bytes.size(), bytes);
    for (auto range = first; range != last; ++range) {
        // Written after the new bytes, so the older ones win. With 0-3 pinned, pinning 2-5 keeps
        // the old 2 and 3 and adds 4 and 5.
        joined.replace(range->first - start, range->second.size(), range->second);
        total_ -= range->second.size();
    }
    ranges_.erase(first, last);
    total_ += joined.size();
    ranges_.emplace(start, std::move(joined));
}

bool PinnedBytes::overlay(void* buffer, std::uint64_t length, std::uint64_t offset) const noexcept {
    const std::uint64_t end = offset + length;
    std::uint64_t covered = 0;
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
    // Ranges never overlap, so no byte is counted twice.
    return covered == length;
}

bool PinnedBytes::stillIn(int fd) const {
    std::string current;
    for (const auto& [offset, bytes] : ranges_) {
        current.resize(bytes.size());
        // A failed or short read, as from a file cut shorter, counts as changed.
        if (pread(fd, current.data(), current.size(), static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(current.size()) ||
            current != bytes)
            return false;
    }
    return true;
}
