/*
 * Carves aligned blocks off the front of the current chunk and moves on to the next when a request
 * does not fit, adding a larger chunk after the last. The pair of current_ and offset_ marks the
 * fill point, and it moves only forward here, so the tail of a chunk left behind stays unused.
 */
#include "platform/base/bump_allocator.hpp"

#include <limits>
#include <new>

namespace platform::base {

std::byte* BumpAllocator::fit(std::size_t index, std::size_t offset, std::size_t size,
                              std::size_t align) const noexcept {
  const Chunk& chunk = chunks_[index];
  const auto base = reinterpret_cast<std::uintptr_t>(chunk.data.get());
  // Rounds the address, not the offset, up to the alignment: base 0x1000, offset 5 and align 8
  // give 0x1008, a skip of 8.
  const std::uintptr_t start = (base + offset + (align - 1)) & ~std::uintptr_t{align - 1};
  const std::size_t skip = static_cast<std::size_t>(start - base);
  // The first test keeps the subtraction from wrapping when alignment pushes the start past the
  // chunk's end.
  if (skip > chunk.size || chunk.size - skip < size) return nullptr;
  return chunk.data.get() + skip;
}

void* BumpAllocator::allocate(std::size_t size, std::size_t align) {
  if (align == 0 || (align & (align - 1)) != 0) throw std::bad_alloc();
  // An empty request takes no space; its non-null, aligned address must not be dereferenced.
  if (size == 0) return reinterpret_cast<void*>(align);

  // The chunk being filled, then any later chunk kept from before a reset.
  for (; current_ < chunks_.size(); ++current_, offset_ = 0) {
    if (std::byte* place = fit(current_, offset_, size, align)) {
      offset_ = static_cast<std::size_t>(place - chunks_[current_].data.get()) + size;
      return place;
    }
  }

  // A new chunk with room for the request at any alignment of its start.
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  if (size > MAX - align) throw std::bad_alloc();
  std::size_t chunk_size = next_chunk_ == 0 ? 1 : next_chunk_;
  // Alignment skips at most align - 1 bytes, so the fit below cannot fail. Size 10 with align 8
  // needs 18, and doubling from 1 stops at 32.
  while (chunk_size < size + align) {
    if (chunk_size > MAX / 2) {
      chunk_size = size + align;
      break;
    }
    chunk_size *= 2;
  }
  chunks_.push_back(Chunk{std::make_unique_for_overwrite<std::byte[]>(chunk_size), chunk_size});
  next_chunk_ = chunk_size <= MAX / 2 ? chunk_size * 2 : chunk_size;
  current_ = chunks_.size() - 1;
  std::byte* place = fit(current_, 0, size, align);
  offset_ = static_cast<std::size_t>(place - chunks_[current_].data.get()) + size;
  return place;
}

std::size_t BumpAllocator::capacity() const noexcept {
  std::size_t total = 0;
  for (const Chunk& chunk : chunks_) total += chunk.size;
  return total;
}

}  // namespace platform::base
