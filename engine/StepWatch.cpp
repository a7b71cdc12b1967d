#include "StepWatch.h"

#include "InterruptHook.h"

namespace {

// SQLite instructions between two looks at the hook: a look is a few
// nanoseconds, and SQLite runs millions of instructions a second.
constexpr int kInstructionsBetweenLooks = 1000;

int stopWhenRequested(void* hook) {
    return static_cast<const InterruptHook*>(hook)->stopRequested() ? 1 : 0;
}

}  // namespace

namespace StepWatch {

void watch(sqlite3* db, const InterruptHook* hook) noexcept {
    if (hook == nullptr) return;
    sqlite3_progress_handler(db, kInstructionsBetweenLooks, stopWhenRequested,
                             const_cast<InterruptHook*>(hook));
}

void raiseWhenStopped(int rc, const InterruptHook* hook) {
    if ((rc & 0xff) == SQLITE_INTERRUPT && hook != nullptr && hook->stopRequested())
        hook->raiseStop();
}

}  // namespace StepWatch
