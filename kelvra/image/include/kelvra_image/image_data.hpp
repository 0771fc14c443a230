#pragma once

// The CPU-side pixel bytes of an image, or none: an optional byte list that the copies of an image
// share until one of them is changed.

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
class ImageData {
 public:
  using Bytes = std::vector<std::uint8_t>;

  ImageData() noexcept = default;
  // Implicit, as an optional's.
  ImageData(std::nullopt_t) noexcept {}
  ImageData(Bytes bytes) : bytes_(std::make_shared<Bytes>(std::move(bytes))) {}
  ImageData(std::optional<Bytes> bytes)
      : bytes_(bytes ? std::make_shared<Bytes>(std::move(*bytes)) : nullptr) {}

  ImageData& operator=(std::nullopt_t) noexcept {
    bytes_.reset();
    return *this;
  }
  ImageData& operator=(Bytes bytes) {
    bytes_ = std::make_shared<Bytes>(std::move(bytes));
    return *this;
  }

  [[nodiscard]] bool has_value() const noexcept { return bytes_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  const Bytes& operator*() const noexcept { return *bytes_; }
  const Bytes* operator->() const noexcept { return bytes_.get(); }
  Bytes& operator*() { return own(); }
  Bytes* operator->() { return &own(); }
  [[nodiscard]] const Bytes& value() const {
    if (!bytes_) throw std::bad_optional_access();
    return *bytes_;
  }
  [[nodiscard]] Bytes& value() {
    if (!bytes_) throw std::bad_optional_access();
    return own();
  }

  void reset() noexcept { bytes_.reset(); }
  template <class... Args>
  Bytes& emplace(Args&&... args) {
    bytes_ = std::make_shared<Bytes>(std::forward<Args>(args)...);
    return *bytes_;
  }

  // Whether both hold the same bytes, not two equal lists.
  [[nodiscard]] bool shares_with(const ImageData& other) const noexcept {
    return bytes_ != nullptr && bytes_ == other.bytes_;
  }

  friend bool operator==(const ImageData& a, const ImageData& b) {
    if (a.bytes_ == b.bytes_) return true;
    return a.bytes_ != nullptr && b.bytes_ != nullptr && *a.bytes_ == *b.bytes_;
  }
  friend bool operator==(const ImageData& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const ImageData& a, const Bytes& b) { return a.has_value() && *a.bytes_ == b; }
  friend bool operator==(const ImageData& a, const std::optional<Bytes>& b) {
    return a.has_value() == b.has_value() && (!b || *a.bytes_ == *b);
  }

 private:
  Bytes& own() {
    if (bytes_.use_count() > 1) bytes_ = std::make_shared<Bytes>(*bytes_);
    return *bytes_;
  }

  std::shared_ptr<Bytes> bytes_;
};

}  // namespace kelvra_image::image
