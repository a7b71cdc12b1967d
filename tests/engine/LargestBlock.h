#pragma once

#include <cstddef>

// The largest block of memory this program asked for with new since
// forgetLargestBlock (or its start): the program must never take in more
// than the reply limit at once, whatever length or count a reply claims.
// Linking this file replaces the program's operator new and delete.
std::size_t largestBlockSoFar() noexcept;
void forgetLargestBlock() noexcept;
