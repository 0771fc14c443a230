#include "storage/storage_memory.hpp"

#include <platform/base/panic.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace kelvra_ecs::storage_memory {

namespace {
constexpr std::size_t MAX_BLOCK = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
}  // namespace

std::size_t item_stride(Layout layout) {
  const std::size_t align = layout.align == 0 ? 1 : layout.align;
  if (layout.size > MAX_BLOCK - (align - 1)) platform::base::panic("array layout should be valid");
  return (layout.size + align - 1) / align * align;
}

std::size_t array_bytes(std::size_t count, std::size_t stride, std::size_t align) {
  if (stride != 0 && count > (MAX_BLOCK - (align - 1)) / stride) {
    platform::base::panic("array layout should be valid");
  }
  return count * stride;
}

namespace {

// Every block starts on a cache line (or the item alignment, when larger), so
// the lines a loop over a column touches, and where its vector loads and
// stores split, are the same in every process whatever the heap handed out
// before. The C heap gives 16-byte alignment; a block asks for `align` bytes
// more, starts at the first aligned address past the heap's pointer, and
// keeps that distance (16 to `align` bytes) in the word before its start.
constexpr std::size_t LINE = 64;
static_assert(alignof(std::max_align_t) >= sizeof(std::size_t));

std::size_t block_align(std::size_t item_align) noexcept { return item_align > LINE ? item_align : LINE; }

std::size_t& gap_of(std::byte* block) noexcept {
  return *std::launder(reinterpret_cast<std::size_t*>(block - sizeof(std::size_t)));
}

std::byte* heap_start(std::byte* block) noexcept { return block - gap_of(block); }

// The distance from `heap` to the first aligned address past it.
std::size_t gap_in(void* heap, std::size_t align) noexcept {
  return align - reinterpret_cast<std::uintptr_t>(heap) % align;
}

// The block at `gap` bytes into `heap`, with the distance recorded.
std::byte* block_at(void* heap, std::size_t gap) noexcept {
  std::byte* block = static_cast<std::byte*>(heap) + gap;
  gap_of(block) = gap;
  return block;
}

}  // namespace

std::byte* try_grow(std::byte* old, std::size_t len, std::size_t stride, std::size_t new_bytes,
                    const ValueOps& ops) noexcept {
  const std::size_t align = block_align(ops.layout.align == 0 ? 1 : ops.layout.align);
  if (new_bytes > MAX_BLOCK - align) return nullptr;
  if (ops.relocate == nullptr && old != nullptr) {
    // Bytes that may be copied grow in place where the heap can (and large
    // blocks keep their offset in the page when the heap remaps them); a
    // block that moved to another distance from the alignment shifts its
    // bytes once.
    const std::size_t old_gap = gap_of(old);
    void* heap = std::realloc(old - old_gap, new_bytes + align);
    if (heap == nullptr) return nullptr;
    // The recorded distance sits in front of the new start, which may lie
    // within the old bytes: they move first.
    const std::size_t gap = gap_in(heap, align);
    auto* bytes = static_cast<std::byte*>(heap);
    if (gap != old_gap && len != 0) std::memmove(bytes + gap, bytes + old_gap, len * stride);
    return block_at(heap, gap);
  }
  void* heap = std::malloc(new_bytes + align);
  if (heap == nullptr) return nullptr;
  std::byte* block = block_at(heap, gap_in(heap, align));
  if (old != nullptr) {
    if (ops.relocate != nullptr) {
      for (std::size_t i = 0; i < len; ++i) ops.relocate(block + i * stride, old + i * stride);
    } else if (len != 0) {
      std::memcpy(block, old, len * stride);
    }
    deallocate(old);
  }
  return block;
}

void deallocate(void* block) noexcept {
  if (block != nullptr) std::free(heap_start(static_cast<std::byte*>(block)));
}

void handle_alloc_error(std::size_t bytes, std::size_t align) noexcept {
  std::fprintf(stderr, "memory allocation of %zu bytes (alignment %zu) failed\n", bytes, align);
  std::abort();
}

}  // namespace kelvra_ecs::storage_memory
