#include "counting_allocator.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kelvra_gltf::counting_allocator {

namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<std::int64_t> base{0};

void add(void* block) noexcept {
  const auto size = static_cast<std::int64_t>(::malloc_usable_size(block));
  const std::int64_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void remove(void* block) noexcept {
  live.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(block)), std::memory_order_relaxed);
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (::posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  if (block == nullptr) throw std::bad_alloc();
  add(block);
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  remove(block);
  std::free(block);
}

}  // namespace

std::int64_t live_bytes() noexcept { return live.load(std::memory_order_relaxed); }

std::int64_t peak_above_reset() noexcept {
  return peak.load(std::memory_order_relaxed) - base.load(std::memory_order_relaxed);
}

void reset_peak() noexcept {
  const std::int64_t now = live.load(std::memory_order_relaxed);
  base.store(now, std::memory_order_relaxed);
  peak.store(now, std::memory_order_relaxed);
}

}  // namespace kelvra_gltf::counting_allocator

namespace counting = kelvra_gltf::counting_allocator;

// NOLINTBEGIN(misc-new-delete-overloads): every form the language defines, each over the two above.
void* operator new(std::size_t size) { return counting::allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return counting::allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counting::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return counting::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counting::allocate(size, alignof(std::max_align_t));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counting::allocate(size, alignof(std::max_align_t));
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return counting::allocate(size, static_cast<std::size_t>(alignment));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return counting::allocate(size, static_cast<std::size_t>(alignment));
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { counting::release(block); }
void operator delete[](void* block) noexcept { counting::release(block); }
void operator delete(void* block, std::size_t) noexcept { counting::release(block); }
void operator delete[](void* block, std::size_t) noexcept { counting::release(block); }
void operator delete(void* block, std::align_val_t) noexcept { counting::release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { counting::release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { counting::release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { counting::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { counting::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { counting::release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { counting::release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { counting::release(block); }
// NOLINTEND(misc-new-delete-overloads)
