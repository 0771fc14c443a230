#pragma once

#include <atomic>
#include <cstdint>

namespace platform::gltf {

// The bytes one load may still make beyond the file itself. Every reader of file data charges what
// it is about to allocate before it allocates it (the parser's records, the element lists of
// accessors, index lists, morph images, matrices, key frames, decoded images) and refuses the data
// when the charge does not fit, so a few bytes of file that declare a huge count, or a compact
// array of many small objects, cannot make a load allocate without bound. Shared by the tasks of
// one load: charges are atomic.
class ByteBudget {
 public:
  // What an import may decode: 1 GiB.
  static constexpr std::uint64_t DEFAULT_BYTES = std::uint64_t{1} << 30;

  explicit ByteBudget(std::uint64_t bytes) noexcept : remaining_(bytes) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `count` x `size` bytes when they fit in what remains (the product computed without
  // overflow); false, taking nothing, when they do not.
  [[nodiscard]] bool charge(std::uint64_t count, std::uint64_t size) noexcept;
  [[nodiscard]] std::uint64_t remaining() const noexcept {
    return remaining_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint64_t> remaining_;
};

}  // namespace platform::gltf
