/*
 * Replaces the global operator new and delete so that the bytes held can be counted. The operators
 * go through `take` and `give`, which keep a running total in atomics shared by all threads.
 * `start` marks the current total as the base, and `peak` tells how far the highest total since
 * then rose above it.
 */
#include "allocation_meter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_meter {

namespace {

// Signed, so that a block given back that was taken before the count began cannot wrap it.
std::atomic<long long> held{0};
std::atomic<long long> highest{0};
std::atomic<long long> base{0};

void* take(std::size_t size) {
  // `malloc(0)` may return null, which would read as a failure here, while `new` must give a
  // non-null block even for zero bytes.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  // `fetch_add` returns the total before the addition, so the block's size is added once more. The
  // usable size can exceed `size`, but `give` can ask for it again and subtract the same amount.
  const long long now = held.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                        static_cast<long long>(malloc_usable_size(block));
  long long seen = highest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > seen && !highest.compare_exchange_weak(seen, now)) {
  }
  return block;
}

void give(void* block) noexcept {
  if (block == nullptr) return;
  held.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
  std::free(block);
}

}  // namespace

void start() {
  base.store(held.load());
  highest.store(held.load());
}

std::size_t peak() {
  const long long above = highest.load() - base.load();
  return above > 0 ? static_cast<std::size_t>(above) : 0;
}

}  // namespace allocation_meter

void* operator new(std::size_t size) { return allocation_meter::take(size); }
void* operator new[](std::size_t size) { return allocation_meter::take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocation_meter::take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocation_meter::take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { allocation_meter::give(block); }
void operator delete[](void* block) noexcept { allocation_meter::give(block); }
void operator delete(void* block, std::size_t) noexcept { allocation_meter::give(block); }
void operator delete[](void* block, std::size_t) noexcept { allocation_meter::give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { allocation_meter::give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { allocation_meter::give(block); }
