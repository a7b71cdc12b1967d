/*
 * Puts counting wrappers around SQLite's default allocation functions. Both wrappers ask
 * refuseThisOne, so malloc and growing realloc share one count, which failAt restarts.
 */
#include "FailingAllocator.h"

#include <sqlite3.h>

namespace {

sqlite3_mem_methods defaults{};
long counted = 0;
long failing = 0;
bool refused = false;

bool refuseThisOne() {
    // The count is raised before it is compared, so after failAt(3) the third request fails, and a
    // failing of 0 is never met.
    if (++counted != failing) return false;
    refused = true;
    return true;
}

void* allocate(int size) {
    return refuseThisOne() ? nullptr : defaults.xMalloc(size);
}

void* reallocate(void* old, int size) {
    // A refused realloc leaves the old block untouched and still owned by the caller.
    if (size > defaults.xSize(old) && refuseThisOne()) return nullptr;
    return defaults.xRealloc(old, size);
}

}  // namespace

bool FailingAllocator::install() {
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &defaults) != SQLITE_OK) return false;
    // Without lookaside slots every small allocation reaches the allocator too.
    if (sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) != SQLITE_OK) return false;
    sqlite3_mem_methods methods = defaults;
    methods.xMalloc = allocate;
    methods.xRealloc = reallocate;
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

void FailingAllocator::failAt(long k) {
    counted = 0;
    failing = k;
    refused = false;
}

long FailingAllocator::allocations() {
    return counted;
}

bool FailingAllocator::failed() {
    return refused;
}
