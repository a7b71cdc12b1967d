#include "LargestBlock.h"

#include <atomic>
#include <cstdlib>
#include <new>

// In a file of their own, so that no caller sees the pairing of new with
// malloc and delete with free inlined.
namespace {
std::atomic<std::size_t> largestBlock{0};
}  // namespace

std::size_t largestBlockSoFar() noexcept {
    return largestBlock.load();
}

void forgetLargestBlock() noexcept {
    largestBlock = 0;
}

void* operator new(std::size_t size) {
    std::size_t seen = largestBlock.load(std::memory_order_relaxed);
    while (size > seen && !largestBlock.compare_exchange_weak(seen, size)) {
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
