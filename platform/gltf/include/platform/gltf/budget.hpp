#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace platform::gltf {

// The bytes one load may still make beyond the file itself. Every reader of file data charges what
// it is about to allocate before it allocates it (the parser's records, the buffers read from data
// URIs and files, the element lists of accessors, index lists, vertex data, morph images and names,
// matrices, key frames, decoded images, scene worlds) and refuses the data when the charge does not
// fit, so a few bytes of file that declare a huge count, or a compact array of many small objects,
// cannot make a load allocate without bound. Shared by the tasks of one load: charges are atomic.
//
// The first refusal is kept, so that a reader which can only answer "no data" cannot turn a refusal
// into a file with something missing: the import asks `refusal()` after each part it reads and
// fails with it.
class ByteBudget {
 public:
  // What an import may decode: 1 GiB.
  static constexpr std::uint64_t DEFAULT_BYTES = std::uint64_t{1} << 30;

  // The first charge refused: the bytes it asked for (the largest count when the product does not
  // fit 64 bits) and what remained when it was asked.
  struct Refusal {
    std::uint64_t bytes = 0;
    std::uint64_t remaining = 0;
  };

  explicit ByteBudget(std::uint64_t bytes) noexcept : remaining_(bytes) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `count` x `size` bytes when they fit in what remains (the product computed without
  // overflow); false, taking nothing, when they do not. The first false is kept as the refusal.
  [[nodiscard]] bool charge(std::uint64_t count, std::uint64_t size) noexcept;
  [[nodiscard]] std::uint64_t remaining() const noexcept {
    return remaining_.load(std::memory_order_relaxed);
  }
  // The first refused charge, none while every charge was taken. Read it where the charging tasks
  // have joined the reader.
  [[nodiscard]] std::optional<Refusal> refusal() const noexcept;

 private:
  std::atomic<std::uint64_t> remaining_;
  std::atomic<bool> refused_{false};
  std::atomic<std::uint64_t> refused_bytes_{0};
  std::atomic<std::uint64_t> refused_remaining_{0};
};

}  // namespace platform::gltf
