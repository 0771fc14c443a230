#pragma once

// The CPU-side pixel bytes of an image, or none: an optional byte list that the copies of an image
// share until one of them is changed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_image::image {

// Reads as a `std::optional<std::vector<std::uint8_t>>`. Copying shares the bytes; reading through
// a const value never copies them; a mutable access (`*`, `->`, `value()` of a non-const value)
// first gives this value bytes of its own when another value shares them, so a change is never
// seen through another copy. A reference taken through a mutable access is this value's alone only
// until the value is copied again.
//
// Copies may live on other threads (extraction hands one to the render thread, which uploads and
// drops it). A value finds that it is the only owner by an acquire load of the owner count, which
// pairs with the release of every other owner's drop: their last reads of the bytes happen before
// this value changes them in place.
class ImageData {
 public:
  using Bytes = std::vector<std::uint8_t>;

  ImageData() noexcept = default;
  // Implicit, as an optional's.
  ImageData(std::nullopt_t) noexcept {}
  ImageData(Bytes bytes) : block_(make_block(std::move(bytes))) {}
  ImageData(std::optional<Bytes> bytes) : block_(bytes ? make_block(std::move(*bytes)) : nullptr) {}

  ImageData(const ImageData& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) block_->owners.fetch_add(1, std::memory_order_relaxed);
  }
  ImageData(ImageData&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ImageData& operator=(const ImageData& other) noexcept {
    if (this != &other) ImageData(other).swap(*this);
    return *this;
  }
  ImageData& operator=(ImageData&& other) noexcept {
    ImageData(std::move(other)).swap(*this);
    return *this;
  }
  ~ImageData() { release(); }

  ImageData& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ImageData& operator=(Bytes bytes) {
    ImageData(std::move(bytes)).swap(*this);
    return *this;
  }

  [[nodiscard]] bool has_value() const noexcept { return block_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  const Bytes& operator*() const noexcept { return block_->bytes; }
  const Bytes* operator->() const noexcept { return &block_->bytes; }
  Bytes& operator*() { return own(); }
  Bytes* operator->() { return &own(); }
  [[nodiscard]] const Bytes& value() const {
    if (block_ == nullptr) throw std::bad_optional_access();
    return block_->bytes;
  }
  [[nodiscard]] Bytes& value() {
    if (block_ == nullptr) throw std::bad_optional_access();
    return own();
  }

  void reset() noexcept {
    release();
    block_ = nullptr;
  }
  template <class... Args>
  Bytes& emplace(Args&&... args) {
    ImageData(Bytes(std::forward<Args>(args)...)).swap(*this);
    return block_->bytes;
  }

  void swap(ImageData& other) noexcept { std::swap(block_, other.block_); }

  // Whether both hold the same bytes, not two equal lists.
  [[nodiscard]] bool shares_with(const ImageData& other) const noexcept {
    return block_ != nullptr && block_ == other.block_;
  }

  friend bool operator==(const ImageData& a, const ImageData& b) {
    if (a.block_ == b.block_) return true;
    return a.block_ != nullptr && b.block_ != nullptr && a.block_->bytes == b.block_->bytes;
  }
  friend bool operator==(const ImageData& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const ImageData& a, const Bytes& b) { return a.has_value() && *a == b; }
  friend bool operator==(const ImageData& a, const std::optional<Bytes>& b) {
    return a.has_value() == b.has_value() && (!b || *a == *b);
  }

 private:
  // The bytes and how many values share them.
  struct Block {
    explicit Block(Bytes b) : bytes(std::move(b)) {}
    std::atomic<std::size_t> owners{1};
    Bytes bytes;
  };

  static Block* make_block(Bytes bytes) { return std::make_unique<Block>(std::move(bytes)).release(); }

  // The last owner frees the block; acq_rel so that every owner's reads happen before the free.
  void release() noexcept {
    if (block_ != nullptr && block_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::unique_ptr<Block> last(block_);
    }
  }

  Bytes& own() {
    if (block_->owners.load(std::memory_order_acquire) != 1) ImageData(Bytes(block_->bytes)).swap(*this);
    return block_->bytes;
  }

  Block* block_ = nullptr;
};

}  // namespace kelvra_image::image
