#include "StepWatch.h"

namespace {

// SQLite instructions between two looks: a look is a few nanoseconds, and
// SQLite runs millions of instructions a second.
constexpr int kInstructionsBetweenLooks = 1000;

// A record takes at least this many bytes of its page (its cell and the
// cell's place in the page's list).
constexpr std::uint64_t kSmallestRecord = 4;
// Instructions a statement spends on each record besides reading its values
// (at most two instructions a value).
constexpr std::uint64_t kInstructionsPerRecord = 16;

// The columns of SQLite's schema table.
constexpr std::uint64_t kSchemaColumns = 5;
// A sound schema loads in milliseconds; one still loading after this spins
// on pages made to loop.
constexpr std::chrono::seconds kSchemaLoadLimit{10};

}  // namespace

void StepWatch::watch(sqlite3* db) noexcept {
    sqlite3_progress_handler(db, kInstructionsBetweenLooks, look, this);
}

void StepWatch::allowScan(std::uint64_t fileSize, std::uint64_t columns) noexcept {
    const std::uint64_t records = fileSize / kSmallestRecord + 1;
    const std::uint64_t instructions = records * (2 * columns + kInstructionsPerRecord);
    looksLeft_ = instructions / kInstructionsBetweenLooks + 1;
    deadline_.reset();
}

void StepWatch::allowSchemaLoad(std::uint64_t fileSize) noexcept {
    allowScan(fileSize, kSchemaColumns);
    deadline_ = std::chrono::steady_clock::now() + kSchemaLoadLimit;
}

int StepWatch::look(void* watch) noexcept {
    auto* self = static_cast<StepWatch*>(watch);
    if (self->looksLeft_ == 0) return 1;
    if (self->deadline_ && std::chrono::steady_clock::now() > *self->deadline_) return 1;
    --self->looksLeft_;
    return 0;
}
