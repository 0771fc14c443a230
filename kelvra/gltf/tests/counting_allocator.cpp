/*
 * Replaces the program's global operator new and delete so that heap use can be measured. Every
 * form of new goes through allocate, which takes a block from the C allocator and adds its size to
 * a running total, and every form of delete goes through release, which subtracts the same size
 * before freeing. Each addition also raises a high-water mark and, while a probe is set, samples
 * an outside counter. All state is in atomics, since any thread may allocate at any time.
 */
#include "counting_allocator.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kelvra_gltf::counting_allocator {

namespace {

// These atomics are constant-initialized, so they are ready even for allocations made by other
// static initializers before main.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<std::int64_t> base{0};
// Null means that sampling is off.
std::atomic<std::int64_t (*)(const void*) noexcept> probe{nullptr};
std::atomic<const void*> probe_context{nullptr};
std::atomic<std::int64_t> most_charged{0};

void sample_charged() noexcept {
  // Pairs with the release store at the end of watch_charged: a thread that sees the function also
  // sees the context stored before it.
  const auto read = probe.load(std::memory_order_acquire);
  if (read == nullptr) return;
  // The probe must not allocate, as that would come back here through operator new and recurse.
  const std::int64_t now = read(probe_context.load(std::memory_order_acquire));
  std::int64_t seen = most_charged.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once the value is stored or another thread
  // has stored one at least as high. With now 150 and seen 100, a rival's 170 ends it.
  while (now > seen && !most_charged.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// What a block takes from the heap: its usable bytes and the allocator's header word before them.
std::int64_t block_bytes(void* block) noexcept {
  return static_cast<std::int64_t>(::malloc_usable_size(block) + sizeof(std::size_t));
}

void add(void* block) noexcept {
  const std::int64_t size = block_bytes(block);
  // fetch_add returns the total before the addition, so size is added again to get the total this
  // allocation produced.
  const std::int64_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  sample_charged();
}

void remove(void* block) noexcept {
  live.fetch_sub(block_bytes(block), std::memory_order_relaxed);
}

void* allocate(std::size_t size, std::size_t alignment) {
  // malloc(0) may return null, which would be mistaken for running out of memory.
  if (size == 0) size = 1;
  void* block = nullptr;
  // malloc already aligns for max_align_t; only stricter alignments need posix_memalign.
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
  // Deleting null must do nothing; without this check remove would still subtract the header word.
  if (block == nullptr) return;
  // Must come before free, because the size is read from the block itself.
  remove(block);
  std::free(block);
}

}  // namespace

std::int64_t live_bytes() noexcept { return live.load(std::memory_order_relaxed); }

std::int64_t peak_above_reset() noexcept {
  // With 1000 bytes live at the reset, a rise to 1600 and a fall to 1200, this gives 600.
  return peak.load(std::memory_order_relaxed) - base.load(std::memory_order_relaxed);
}

void reset_peak() noexcept {
  const std::int64_t now = live.load(std::memory_order_relaxed);
  base.store(now, std::memory_order_relaxed);
  peak.store(now, std::memory_order_relaxed);
}

void watch_charged(std::int64_t (*charged)(const void* context) noexcept, const void* context) noexcept {
  // Sampling goes off before the context changes, so an allocation that looks for a probe in
  // between finds none instead of the old function with the new context.
  probe.store(nullptr, std::memory_order_release);
  probe_context.store(context, std::memory_order_release);
  // Starts the maximum at the present charge, not zero. charged is called here directly, so it
  // must not be null.
  most_charged.store(charged(context), std::memory_order_relaxed);
  probe.store(charged, std::memory_order_release);
}

// Leaves the maximum in place, so peak_charged can still be read afterwards.
void stop_watching_charged() noexcept { probe.store(nullptr, std::memory_order_release); }

std::int64_t peak_charged() noexcept { return most_charged.load(std::memory_order_relaxed); }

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
  // The nothrow forms report failure as null; an exception leaving a noexcept function would end
  // the program.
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
// The size passed in is ignored, since release asks the allocator for the block's real size.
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
