#pragma once

#include <cstdint>

#include "FileCalls.h"
#include "Sha256.h"

// The bytes an output file handed to the system: how many, and their digest.
struct WrittenBytes {
    std::uint64_t count = 0;
    Sha256 sha256;
};

// calls with a write that adds to tally exactly the bytes each write of calls
// reports as accepted, and nothing of a failed one; close is calls' own. The
// result refers to tally, which must outlive it. Raises nothing but
// std::bad_alloc.
FileCalls tallyingCalls(const FileCalls& calls, WrittenBytes& tally);
