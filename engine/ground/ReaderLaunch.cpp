/*
 * Keeps one process-wide flag, atomic so that threads can share it without a lock.
 */
#include "ground/ReaderLaunch.h"

#include <atomic>

namespace {

std::atomic<bool> checked{false};

}  // namespace

void ReaderLaunch::noteEntryChecked() noexcept {
    checked = true;
}

bool ReaderLaunch::entryChecked() noexcept {
    return checked;
}
