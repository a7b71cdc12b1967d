/*
 * Holds one process-wide atomic flag, and packs the reader's first report as a single integer that
 * must fill its frame exactly.
 */
#include "ground/ReaderLaunch.h"

#include <atomic>
#include <climits>

#include "ground/Wire.h"

namespace {

std::atomic<bool> checked{false};

}  // namespace

void ReaderLaunch::noteEntryChecked() noexcept {
    checked = true;
}

bool ReaderLaunch::entryChecked() noexcept {
    return checked;
}

std::string ReaderLaunch::confinedFrame(int filterRefused) {
    WireEncoder out;
    out.i64(filterRefused);
    return out.take();
}

int ReaderLaunch::filterRefusedIn(std::string_view frame) {
    WireDecoder in(frame);
    const std::int64_t refused = in.i64();
    // The range is tested before the cast, which would otherwise narrow a larger value silently.
    if (refused < 0 || refused > INT_MAX || in.remaining() != 0) throw MalformedWire();
    return static_cast<int>(refused);
}
