#pragma once

// SQLite's own allocator with a switch that makes one allocation fail, as
// when memory runs out. Counts every allocation (malloc, and realloc to a
// larger size) SQLite asks for while installed.
namespace FailingAllocator {

// Installs the allocator. Must run before SQLite initialises (before the
// first connection is opened); returns false when it is too late.
bool install();

// Counting starts anew; the k-th allocation from now fails (k >= 1), and
// only that one. k = 0 makes none fail.
void failAt(long k);

// Allocations counted since the last failAt.
long allocations();

// True once the allocation chosen by failAt was refused.
bool failed();

}  // namespace FailingAllocator
