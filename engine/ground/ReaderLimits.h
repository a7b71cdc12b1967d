#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

// Every limit the program and its table reader hold each other to, with
// the reason for its value. A limit on what the other side sends keeps a
// reader taken over by a crafted file, or a program gone wrong, from making
// the other side use memory or time without end.
namespace ReaderLimits {

// A batch of records ends after the record that takes it past either
// figure: small enough that the program writes each line while the next
// batch is read, large enough that one message carries many short records.
// Each batch costs both sides a request, a reply and a wake-up: a quarter
// of a MiB (1,024 records of 250 bytes) keeps those few against the scan,
// while the batch still fits in a processor's cache.
inline constexpr std::size_t kBatchBytes = std::size_t{1} << 18;
inline constexpr int kBatchRecords = 1024;

// The reader waits for the program's requests, the program for the
// reader's replies, at most this long between two looks at whether to
// stop (the program's interrupt hook): a stop is seen within this time.
inline constexpr std::chrono::milliseconds kLookEvery{100};

// SQLite's bound on a table's columns, however it is built: the program
// takes no more definitions than a table can have.
inline constexpr std::uint32_t kMostColumns = 32767;

// More entries than any error of the engine carries.
inline constexpr std::uint32_t kMostErrorEntries = 16;

// A request is a path and the session's passwords: the reader takes none
// larger.
inline constexpr std::uint64_t kLargestRequest = std::uint64_t{1} << 26;

// The largest record the reader hands over from a file of fileSize bytes:
// SQLite lets no one value be larger than the file can store, and UTF-16
// text grows by half as UTF-8; one made of pages the file reuses again and
// again is damage.
constexpr std::uint64_t largestRecordOf(std::uint64_t fileSize) noexcept {
    return 2 * fileSize + (std::uint64_t{1} << 16);
}

// The largest reply the program takes about a file of fileSize bytes: a
// batch of records and the definitions, beside the one record a batch may
// hold that is as large as the file allows.
constexpr std::uint64_t largestReplyAbout(std::uint64_t fileSize) noexcept {
    return 2 * fileSize + (std::uint64_t{1} << 26);
}

// How many tables the reader reads ahead of the one the program writes out:
// one is ready when the program comes to it, and the reader has the next to
// read while the program takes that one in.
inline constexpr std::size_t kTablesAhead = 2;

// Longer than the tick of any file system's times: a file whose last
// change is this much older than its read-ahead shows any later change in
// them, so what was read ahead of it can be trusted.
inline constexpr std::int64_t kSettledNs = 2'000'000'000;

// The reader's memory, beyond what it has mapped when it is confined (the
// program's libraries): SQLite's caches, a batch of records and its reply,
// with room.
inline constexpr std::uint64_t kMemoryHeadroom = std::uint64_t{512} << 20;
// And per byte of the largest table file open: a value may be twice a
// file's size (UTF-16 text handed over as UTF-8), held by SQLite and copied
// into the batch, which goes out whole.
inline constexpr std::uint64_t kMemoryPerFileByte = 4;

// How long the reader waits for a writer's commit to end before it takes
// hold of a database file's state: many programs write such a file as it is
// exported, each commit holding it for a moment.
inline constexpr int kWriterWaitMs = 5000;
// How often the reader judges a database file's schema again when a writer
// changed the file while it was judged.
inline constexpr int kWriterRetries = 100;

// The reader's descriptors: the link, and the files of the tables open at
// once (three each, with the copies SQLite keeps).
inline constexpr rlim_t kMostDescriptors = 256;

}  // namespace ReaderLimits
