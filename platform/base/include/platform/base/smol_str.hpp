#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform::base {

// Immutable text that keeps up to INLINE_CAPACITY bytes inside the value and
// shares longer text between copies through a reference count.
class SmolStr {
 public:
  static constexpr std::size_t INLINE_CAPACITY = 23;

  SmolStr() = default;
  explicit SmolStr(std::string_view text) {
    if (text.size() <= INLINE_CAPACITY) {
      std::memcpy(inline_, text.data(), text.size());
      size_ = text.size();
    } else {
      heap_ = std::make_shared<const std::string>(text);
      size_ = text.size();
    }
  }

  [[nodiscard]] std::string_view view() const {
    return heap_ ? std::string_view(*heap_) : std::string_view(inline_, size_);
  }
  operator std::string_view() const { return view(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  // Whether the text lives in shared storage (long texts).
  [[nodiscard]] bool is_heap_allocated() const { return heap_ != nullptr; }
  // Whether two values share one stored text.
  [[nodiscard]] bool shares_storage_with(const SmolStr& other) const {
    return heap_ != nullptr && heap_ == other.heap_;
  }

  friend bool operator==(const SmolStr& a, const SmolStr& b) { return a.view() == b.view(); }

 private:
  std::shared_ptr<const std::string> heap_;
  char inline_[INLINE_CAPACITY] = {};
  std::size_t size_ = 0;
};

}  // namespace platform::base
