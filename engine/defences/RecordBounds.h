#pragma once

#include <cstdint>

// What a sound table file can yield, judged from its size alone: no more
// records than its pages can hold cells, and no more bytes of text and blobs
// than it stores. A damaged b-tree whose pages point at the same pages again
// hands out the same records over and over, each read as cheaply as the
// first; these bounds end that as damage, however small the file.
class RecordBounds {
public:
    explicit RecordBounds(std::uint64_t fileSize) noexcept;

    // Counts one record whose text and blob values stored in the file come
    // to payload bytes: false once the records counted pass either bound.
    bool admit(std::uint64_t payload) noexcept;

    // Whether a table of the file can hold records records.
    bool canHold(std::int64_t records) const noexcept;

private:
    std::uint64_t maxRecords_;
    std::uint64_t recordsLeft_;
    std::uint64_t bytesLeft_;
};
