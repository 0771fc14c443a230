#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvra_asset {

// Immutable text in one of three forms:
// - static: refers to text that lives for the whole run (a literal); copies refer to it again;
// - borrowed: refers to text that the caller keeps alive for as long as the value lives (the
//   string a path was parsed from); copies refer to it again;
// - shared: an immutable, reference-counted copy of the bytes. A copy raises the count
//   atomically, so copies may be held and dropped on several threads at once.
// Copying a value never copies bytes; only `shared`, `into_owned` and `clone_owned` do, and only
// for borrowed text. Two values are equal when their texts are, whatever their forms.
class CowText {
 public:
  // The empty static text.
  CowText() noexcept = default;

  // Text that lives for the whole run.
  [[nodiscard]] static CowText from_static(std::string_view text) noexcept {
    return CowText(text.data(), text.size(), STATIC_TAG);
  }
  // Text that outlives the value; the caller guarantees it.
  [[nodiscard]] static CowText borrowed(std::string_view text) noexcept {
    return CowText(text.data(), text.size(), BORROWED_TAG);
  }
  // A new shared copy of `text`.
  [[nodiscard]] static CowText shared(std::string_view text);
  // One new shared copy holding `pieces` one after another (read the pieces back with
  // shared_part). Lets a path keep all its texts in one allocation.
  [[nodiscard]] static CowText shared_joined(std::initializer_list<std::string_view> pieces);
  // A shared text that refers to `part`, which must lie inside the bytes of `owner` (a shared
  // text): no copy, the owner's count is raised. Lets one block hold several texts.
  [[nodiscard]] static CowText shared_part(const CowText& owner, std::string_view part) noexcept;

  CowText(const CowText& other) noexcept : data_(other.data_), size_(other.size_), tag_(other.tag_) {
    retain();
  }
  CowText(CowText&& other) noexcept : data_(other.data_), size_(other.size_), tag_(other.tag_) {
    other.data_ = "";
    other.size_ = 0;
    other.tag_ = STATIC_TAG;
  }
  CowText& operator=(const CowText& other) noexcept {
    CowText copy(other);
    swap(copy);
    return *this;
  }
  CowText& operator=(CowText&& other) noexcept {
    CowText moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~CowText() { release(); }

  void swap(CowText& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(tag_, other.tag_);
  }

  [[nodiscard]] constexpr std::string_view view() const noexcept { return {data_, size_}; }
  [[nodiscard]] constexpr const char* data() const noexcept { return data_; }
  [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }
  [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0; }

  [[nodiscard]] constexpr bool is_static() const noexcept { return tag_ == STATIC_TAG; }
  [[nodiscard]] constexpr bool is_borrowed() const noexcept { return tag_ == BORROWED_TAG; }
  [[nodiscard]] constexpr bool is_shared() const noexcept { return tag_ > BORROWED_TAG; }
  // Whether both values hold one shared copy.
  [[nodiscard]] bool shares_storage_with(const CowText& other) const noexcept {
    return is_shared() && tag_ == other.tag_;
  }
  // How many values hold this shared copy; 0 for static and borrowed text.
  [[nodiscard]] std::size_t use_count() const noexcept {
    return is_shared() ? block()->count.load(std::memory_order_relaxed) : 0;
  }

  // The same text with nothing borrowed: borrowed text is copied into a new shared copy; static
  // and shared text are kept (no copy).
  [[nodiscard]] CowText into_owned() && {
    if (is_borrowed()) return shared(view());
    return std::move(*this);
  }
  [[nodiscard]] CowText clone_owned() const {
    if (is_borrowed()) return shared(view());
    return *this;
  }

  [[nodiscard]] std::string to_string() const { return std::string(view()); }
  // Hash of the text alone (the form plays no part).
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const CowText& a, const CowText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const CowText& a, std::string_view b) noexcept { return a.view() == b; }

  // The header of a shared copy; the bytes follow it in the same allocation.
  struct Block {
    std::atomic<std::size_t> count;
    std::size_t size;
  };

 private:
  static constexpr std::uintptr_t STATIC_TAG = 0;
  static constexpr std::uintptr_t BORROWED_TAG = 1;

  CowText(const char* data, std::size_t size, std::uintptr_t tag) noexcept
      : data_(data), size_(size), tag_(tag) {}

  [[nodiscard]] Block* block() const noexcept { return reinterpret_cast<Block*>(tag_); }
  void retain() const noexcept {
    if (is_shared()) block()->count.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (is_shared()) release_shared();
  }
  void release_shared() noexcept;

  const char* data_ = "";
  std::size_t size_ = 0;
  // STATIC_TAG, BORROWED_TAG, or the address of the shared copy's Block.
  std::uintptr_t tag_ = STATIC_TAG;
};

}  // namespace kelvra_asset
