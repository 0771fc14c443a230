#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::base {

// Hands out memory from a list of growing chunks and takes it back only all at
// once. It never runs destructors: whoever places a value with a destructor in
// its memory destroys that value itself, before `reset` or destruction.
class BumpAllocator {
 public:
  static constexpr std::size_t DEFAULT_FIRST_CHUNK = 1024;

  explicit BumpAllocator(std::size_t first_chunk = DEFAULT_FIRST_CHUNK) noexcept : next_chunk_(first_chunk) {}
  BumpAllocator(const BumpAllocator&) = delete;
  BumpAllocator& operator=(const BumpAllocator&) = delete;
  BumpAllocator(BumpAllocator&&) noexcept = default;
  BumpAllocator& operator=(BumpAllocator&&) noexcept = default;
  ~BumpAllocator() = default;

  // `size` bytes aligned to `align` (a power of two). The memory stays valid
  // until `reset` or destruction; later calls never move it. A size of 0 takes
  // no space and yields a non-null pointer aligned to `align` that must not be
  // read or written. Throws std::bad_alloc when the request cannot be met.
  [[nodiscard]] void* allocate(std::size_t size, std::size_t align);

  // Takes back every allocation at once and keeps the chunks for reuse.
  void reset() noexcept {
    current_ = 0;
    offset_ = 0;
  }

  // Bytes of all chunks held.
  [[nodiscard]] std::size_t capacity() const noexcept;

 private:
  struct Chunk {
    std::unique_ptr<std::byte[]> data;
    std::size_t size = 0;
  };

  // Where `size` bytes at `align` fit in chunk `index` from `offset` on;
  // nullptr when they do not.
  [[nodiscard]] std::byte* fit(std::size_t index, std::size_t offset, std::size_t size, std::size_t align) const noexcept;

  std::vector<Chunk> chunks_;
  // The chunk being filled and the first free byte in it.
  std::size_t current_ = 0;
  std::size_t offset_ = 0;
  std::size_t next_chunk_;
};

}  // namespace platform::base
