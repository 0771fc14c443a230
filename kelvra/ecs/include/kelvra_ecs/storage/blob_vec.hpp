#pragma once

#include "kelvra_ecs/component/component_descriptor.hpp"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// Untyped arrays of values described by ValueOps. Values enter by relocation
// from a caller's slot (which is left uninitialised) and leave by relocation or
// destruction; a value is never moved by copying its bytes unless its type has
// no relocate operation. Items of size 0 never allocate.
namespace kelvra_ecs {

// A value that the typed conveniences accept; pointers always mean "relocate
// from here" and go to the untyped overloads.
template <class T>
concept StorableValue =
    !std::is_pointer_v<std::remove_cvref_t<T>> && !std::is_null_pointer_v<std::remove_cvref_t<T>>;

// Builds `value` in a local slot and hands the slot to `relocate_from`, which
// must relocate out of it, or throw before touching it (the value is then
// destroyed here).
template <class T, class F>
void pass_by_relocation(T&& value, F&& relocate_from) {
  using U = std::remove_cvref_t<T>;
  alignas(U) std::byte slot[sizeof(U)];
  U* held = ::new (static_cast<void*>(slot)) U(std::forward<T>(value));
  try {
    std::forward<F>(relocate_from)(static_cast<void*>(held));
  } catch (...) {
    held->~U();
    throw;
  }
}

namespace blob_detail {

// Relocates one stored value of `ops`'s type (stride `stride`, 0 for
// zero-size items) from `src` to the uninitialised `dst`. Byte-copied items
// of up to 16 bytes, most components, take two fixed-size copies, which may
// overlap each other, in place of a call into the C library.
inline void move_value(const ValueOps& ops, std::size_t stride, void* dst, void* src) noexcept {
  const std::size_t size = ops.layout.size;
  if (ops.relocate != nullptr || size < 4 || size > 16) {
    if (stride != 0) ops.relocate_value(dst, src);
    return;
  }
  auto* to = static_cast<std::byte*>(dst);
  const auto* from = static_cast<const std::byte*>(src);
// Where this is inlined for one value type, GCC 12 checks both branches against that type's slot,
// although `size` is that type's size (-Warray-bounds).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
  if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

}  // namespace blob_detail

// A growable untyped array that owns its values.
class BlobVec {
 public:
  // Capacity is in items; zero-size items get the largest capacity and never
  // allocate.
  BlobVec(const ValueOps& ops, std::size_t capacity);
  ~BlobVec();
  BlobVec(BlobVec&& other) noexcept;
  BlobVec& operator=(BlobVec&& other) noexcept;
  BlobVec(const BlobVec&) = delete;
  BlobVec& operator=(const BlobVec&) = delete;

  [[nodiscard]] const ValueOps& ops() const noexcept { return ops_; }
  [[nodiscard]] Layout layout() const noexcept { return ops_.layout; }
  // Bytes from one item to the next; 0 for zero-size items.
  [[nodiscard]] std::size_t stride() const noexcept { return stride_; }
  [[nodiscard]] std::size_t len() const noexcept { return len_; }
  [[nodiscard]] bool is_empty() const noexcept { return len_ == 0; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

  // Makes room for `additional` more items: the new capacity is the larger of
  // what is needed and twice the old capacity.
  void reserve(std::size_t additional);
  // Grows the capacity by exactly `additional` items. Panics with "capacity
  // overflow" or "array layout should be valid" when the size cannot be
  // expressed; a failed allocation ends the process.
  void grow_exact(std::size_t additional);

  // Appends the value at `src`, relocating it.
  void push(void* src) {
    if (len_ == capacity_) reserve(1);
    blob_detail::move_value(ops_, stride_, get_unchecked(len_), src);
    ++len_;
  }
  template <StorableValue T>
  void push(T&& value) {
    check_type<std::remove_cvref_t<T>>();
    pass_by_relocation(std::forward<T>(value), [this](void* src) { push(src); });
  }

  // Destroys the item at `index` and relocates the value at `src` into its slot.
  void replace_unchecked(std::size_t index, void* src) noexcept;
  // Relocates the item at `index` into the uninitialised `dst` (the caller
  // owns it from then on) and fills the hole with the last item.
  void swap_remove_and_forget_unchecked(std::size_t index, void* dst) noexcept;
  // Destroys the item at `index` and fills the hole with the last item.
  void swap_remove_and_drop_unchecked(std::size_t index) noexcept;

  [[nodiscard]] void* get_unchecked(std::size_t index) noexcept { return data_ + index * stride_; }
  [[nodiscard]] const void* get_unchecked(std::size_t index) const noexcept {
    return data_ + index * stride_;
  }
  [[nodiscard]] void* data() noexcept { return data_; }
  [[nodiscard]] const void* data() const noexcept { return data_; }

  template <class T>
  [[nodiscard]] std::span<T> as_slice() noexcept {
    check_type<T>();
    return {static_cast<T*>(static_cast<void*>(data_)), len_};
  }

  // Destroys every item, in index order; the capacity stays.
  void clear() noexcept;
  // Forgets every item without destroying it (the values are leaked).
  void forget_all() noexcept { len_ = 0; }

 private:
  template <class T>
  void check_type() const noexcept {
    assert((stride_ == 0 ? std::is_empty_v<T> : sizeof(T) == stride_) && alignof(T) == ops_.layout.align &&
           "typed access with the wrong type");
  }
  void release() noexcept;

  ValueOps ops_;
  std::size_t stride_;
  std::byte* data_;
  std::size_t len_ = 0;
  std::size_t capacity_ = 0;
};

// An untyped array that knows neither its length nor its capacity: its owner
// keeps both and passes them in. It owns its block (freed on destruction) but
// not the lifetimes of its values, which the owner ends with drop_range.
class BlobArray {
 public:
  explicit BlobArray(const ValueOps& ops);
  ~BlobArray();
  BlobArray(BlobArray&& other) noexcept;
  BlobArray& operator=(BlobArray&& other) noexcept;
  BlobArray(const BlobArray&) = delete;
  BlobArray& operator=(const BlobArray&) = delete;

  [[nodiscard]] const ValueOps& ops() const noexcept { return ops_; }
  [[nodiscard]] std::size_t stride() const noexcept { return stride_; }
  [[nodiscard]] void* get_unchecked(std::size_t index) noexcept { return data_ + index * stride_; }
  [[nodiscard]] const void* get_unchecked(std::size_t index) const noexcept {
    return data_ + index * stride_;
  }
  [[nodiscard]] void* data() noexcept { return data_; }
  [[nodiscard]] const void* data() const noexcept { return data_; }

  // Moves the first `len` items into a block for `new_capacity` items (the
  // first growth allocates). Zero-size items never allocate. Returns false
  // and changes nothing when the allocation fails; panics with "array layout
  // should be valid" when the size cannot be expressed.
  [[nodiscard]] bool realloc(std::size_t len, std::size_t new_capacity);

  // Relocates the value at `src` into the uninitialised slot `index`.
  void initialize_unchecked(std::size_t index, void* src) noexcept { move_stored_item(get_unchecked(index), src); }
  // Destroys the item at `index` and relocates the value at `src` into its slot.
  void replace_unchecked(std::size_t index, void* src) noexcept {
    void* slot = get_unchecked(index);
    ops_.drop_value(slot);
    move_stored_item(slot, src);
  }
  // Destroys the item at `index` and relocates the item at `last` into it.
  void swap_remove_and_drop_unchecked(std::size_t index, std::size_t last) noexcept {
    ops_.drop_value(get_unchecked(index));
    if (index != last) move_stored_item(get_unchecked(index), get_unchecked(last));
  }
  // Relocates the item at `index` into `dst`, a slot of another array of the
  // same type, then the item at `last` into `index`.
  void swap_remove_into_unchecked(std::size_t index, std::size_t last, void* dst) noexcept {
    move_stored_item(dst, get_unchecked(index));
    if (index != last) move_stored_item(get_unchecked(index), get_unchecked(last));
  }
  // Destroys the item at `last`.
  void drop_last_element(std::size_t last) noexcept { ops_.drop_value(get_unchecked(last)); }
  // Destroys the first `len` items, in index order.
  void drop_range(std::size_t len) noexcept;

 private:
  // Moves a value into, within or between arrays of this type.
  void move_stored_item(void* dst, void* src) const noexcept { blob_detail::move_value(ops_, stride_, dst, src); }

  // The block first: a row move reads it, and the type's operations only
  // when the item is not byte-copied.
  std::byte* data_;
  std::size_t stride_;
  ValueOps ops_;
};

}  // namespace kelvra_ecs
