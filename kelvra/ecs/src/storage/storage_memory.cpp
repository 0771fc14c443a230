#include "storage/storage_memory.hpp"

#include <platform/base/panic.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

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

std::byte* try_grow(std::byte* old, std::size_t len, std::size_t stride, std::size_t new_bytes,
                    const ValueOps& ops) noexcept {
  const std::size_t align = ops.layout.align == 0 ? 1 : ops.layout.align;
  if (ops.relocate == nullptr && align <= alignof(std::max_align_t)) {
    return static_cast<std::byte*>(std::realloc(old, new_bytes));
  }
  void* fresh = align <= alignof(std::max_align_t)
                    ? std::malloc(new_bytes)
                    : std::aligned_alloc(align, (new_bytes + align - 1) / align * align);
  if (fresh == nullptr) return nullptr;
  auto* block = static_cast<std::byte*>(fresh);
  if (old != nullptr) {
    if (ops.relocate != nullptr) {
      for (std::size_t i = 0; i < len; ++i) ops.relocate(block + i * stride, old + i * stride);
    } else if (len != 0) {
      std::memcpy(block, old, len * stride);
    }
    std::free(old);
  }
  return block;
}

void deallocate(void* block) noexcept { std::free(block); }

void handle_alloc_error(std::size_t bytes, std::size_t align) noexcept {
  std::fprintf(stderr, "memory allocation of %zu bytes (alignment %zu) failed\n", bytes, align);
  std::abort();
}

}  // namespace kelvra_ecs::storage_memory
