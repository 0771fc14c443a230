#pragma once

#include "kelvra_ecs/component/component_descriptor.hpp"

#include <cstddef>

// Raw blocks behind the untyped arrays. Every block comes from the C heap,
// starts on a cache line (or its items' alignment, when larger) and carries
// its offset from the heap's pointer, so freeing needs neither the size nor
// the alignment and an array whose recorded capacity lags behind its block is
// still freed correctly.
namespace kelvra_ecs::storage_memory {

// Distance in bytes between two items: the size rounded up to the alignment.
// Panics with "array layout should be valid" when that overflows.
[[nodiscard]] std::size_t item_stride(Layout layout);

// Byte size of `count` items of `stride` bytes; panics with "array layout
// should be valid" when it cannot be the size of one block.
[[nodiscard]] std::size_t array_bytes(std::size_t count, std::size_t stride, std::size_t align);

// The aligned, never-dereferenced address used while nothing is allocated.
[[nodiscard]] inline std::byte* dangling(std::size_t align) noexcept {
  return reinterpret_cast<std::byte*>(align);
}

// Moves the first `len` items of `old` (may be null) into a block of
// `new_bytes` bytes and frees `old`. Returns null, leaving `old` untouched,
// when the allocation fails. Items are moved with the relocate operation, or
// by copying bytes when there is none.
[[nodiscard]] std::byte* try_grow(std::byte* old, std::size_t len, std::size_t stride, std::size_t new_bytes,
                                  const ValueOps& ops) noexcept;

// Frees a block of try_grow; null is ignored.
void deallocate(void* block) noexcept;

// Ends the process after an allocation of `bytes` failed.
[[noreturn]] void handle_alloc_error(std::size_t bytes, std::size_t align) noexcept;

}  // namespace kelvra_ecs::storage_memory
