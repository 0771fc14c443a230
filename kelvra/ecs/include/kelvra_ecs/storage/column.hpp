#pragma once

#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/storage/blob_vec.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/list_growth.hpp"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace kelvra_ecs {

// A stored value together with its two tick cells.
struct ValueWithTicks {
  void* value = nullptr;
  Tick* added = nullptr;
  Tick* changed = nullptr;
};

// One component's column in a table: the values and their added and changed
// ticks. It stores no length or capacity; the owning table's entity list gives
// both. The column frees its blocks when destroyed, but the values' lifetimes
// are the table's business.
class ThinColumn {
 public:
  explicit ThinColumn(const ValueOps& ops) : data_(ops) {}
  ~ThinColumn();
  ThinColumn(ThinColumn&& other) noexcept;
  ThinColumn& operator=(ThinColumn&& other) noexcept;
  ThinColumn(const ThinColumn&) = delete;
  ThinColumn& operator=(const ThinColumn&) = delete;

  [[nodiscard]] const ValueOps& ops() const noexcept { return data_.ops(); }
  [[nodiscard]] std::size_t item_stride() const noexcept { return data_.stride(); }

  // Writes the value at `src` into the uninitialised slot at `row` by
  // relocation and sets both ticks of the row to `tick`.
  void initialize(TableRow row, void* src, Tick tick) noexcept {
    data_.initialize_unchecked(row.index(), src);
    set_ticks(row, tick);
  }
  // The same for a caller that knows the column holds T, a byte-copied type
  // that takes storage: the copy has a fixed size. A value the caller has
  // just built was stored field by field, or by stores that do not line up
  // with a copy of the whole value, and a load that straddles two stores
  // waits until both reach the cache. A value of at most four units of its
  // alignment is therefore copied unit by unit, each load within one store.
  template <class T>
  void initialize_copy_as(TableRow row, const T& value, Tick tick) noexcept {
    static_assert(std::is_trivially_copyable_v<T> && Layout::of<T>().size != 0);
    auto* dst = static_cast<std::byte*>(get_data_unchecked_as<T>(row));
    const auto* src = reinterpret_cast<const std::byte*>(&value);
    if constexpr (sizeof(T) <= 4 * alignof(T)) {
      for (std::size_t offset = 0; offset < sizeof(T); offset += alignof(T))
        std::memcpy(dst + offset, src + offset, alignof(T));
    } else {
      std::memcpy(dst, src, sizeof(T));
    }
    set_ticks(row, tick);
  }
  template <StorableValue T>
  void initialize(TableRow row, T&& value, Tick tick) {
    pass_by_relocation(std::forward<T>(value), [&](void* src) { initialize(row, src, tick); });
  }

  // Destroys the value at `row`, relocates the value at `src` into its slot and
  // sets only the changed tick.
  void replace(TableRow row, void* src, Tick change_tick) noexcept {
    data_.replace_unchecked(row.index(), src);
    changed_ticks_[row.index()] = change_tick;
  }
  template <StorableValue T>
  void replace(TableRow row, T&& value, Tick change_tick) {
    pass_by_relocation(std::forward<T>(value), [&](void* src) { replace(row, src, change_tick); });
  }

  // Unchecked access; `row` must be below the table's entity count.
  [[nodiscard]] void* get_data_unchecked(TableRow row) noexcept { return data_.get_unchecked(row.index()); }
  [[nodiscard]] const void* get_data_unchecked(TableRow row) const noexcept {
    return data_.get_unchecked(row.index());
  }
  // The same for a caller that knows the column holds T: T's stride is a
  // constant, so the stored one is not read.
  template <class T>
  [[nodiscard]] void* get_data_unchecked_as(TableRow row) noexcept {
    constexpr std::size_t STRIDE = Layout::of<T>().size;
    assert(STRIDE == item_stride() && "typed access with the wrong type");
    return static_cast<std::byte*>(data_.data()) + row.index() * STRIDE;
  }
  [[nodiscard]] Tick& added_tick_unchecked(TableRow row) noexcept { return added_ticks_[row.index()]; }
  [[nodiscard]] Tick& changed_tick_unchecked(TableRow row) noexcept { return changed_ticks_[row.index()]; }
  [[nodiscard]] const Tick& added_tick_unchecked(TableRow row) const noexcept {
    return added_ticks_[row.index()];
  }
  [[nodiscard]] const Tick& changed_tick_unchecked(TableRow row) const noexcept {
    return changed_ticks_[row.index()];
  }

  [[nodiscard]] void* data_ptr() noexcept { return data_.data(); }
  [[nodiscard]] const void* data_ptr() const noexcept { return data_.data(); }
  // Slices over the first `len` rows (the table's entity count).
  [[nodiscard]] std::span<Tick> get_added_ticks_slice(std::size_t len) noexcept {
    return {added_ticks_, len};
  }
  [[nodiscard]] std::span<Tick> get_changed_ticks_slice(std::size_t len) noexcept {
    return {changed_ticks_, len};
  }
  [[nodiscard]] std::span<const Tick> get_added_ticks_slice(std::size_t len) const noexcept {
    return {added_ticks_, len};
  }
  [[nodiscard]] std::span<const Tick> get_changed_ticks_slice(std::size_t len) const noexcept {
    return {changed_ticks_, len};
  }

 private:
  friend class Table;

  // Grows every array from holding `len` live rows to `new_capacity` rows.
  // Panics with "Aborting due to allocator error" when an allocation fails;
  // the arrays grown so far keep their larger blocks, which is harmless.
  void grow(std::size_t len, std::size_t new_capacity);
  void drop_values(std::size_t len) noexcept { data_.drop_range(len); }
  // Destroys the value at `row` and moves the value and ticks of `last` there.
  void swap_remove_and_drop_unchecked(std::size_t last, std::size_t row) noexcept {
    data_.swap_remove_and_drop_unchecked(row, last);
    added_ticks_[row] = added_ticks_[last];
    changed_ticks_[row] = changed_ticks_[last];
  }
  // Moves the value and ticks at `row` to `target_row` of `target`, then the
  // value and ticks of `last` to `row`.
  void move_row_to(ThinColumn& target, std::size_t target_row, std::size_t last, std::size_t row) noexcept {
    data_.swap_remove_into_unchecked(row, last, target.data_.get_unchecked(target_row));
    target.added_ticks_[target_row] = added_ticks_[row];
    target.changed_ticks_[target_row] = changed_ticks_[row];
    added_ticks_[row] = added_ticks_[last];
    changed_ticks_[row] = changed_ticks_[last];
  }
  void check_change_ticks(std::size_t len, Tick change_tick) noexcept;
  void set_ticks(TableRow row, Tick tick) noexcept {
    added_ticks_[row.index()] = tick;
    changed_ticks_[row.index()] = tick;
  }

  // The three block pointers lead, so a row move finds them in one place.
  Tick* added_ticks_ = nullptr;
  Tick* changed_ticks_ = nullptr;
  BlobArray data_;
};

// One component's column in a sparse set: the values and their ticks, each
// with its own length and capacity.
class Column {
 public:
  Column(const ValueOps& ops, std::size_t capacity);

  [[nodiscard]] const ValueOps& ops() const noexcept { return data_.ops(); }
  [[nodiscard]] std::size_t len() const noexcept { return data_.len(); }
  [[nodiscard]] bool is_empty() const noexcept { return data_.is_empty(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return data_.capacity(); }

  // Appends the value at `src` (relocated) with its ticks. On failure (only
  // the tick lists can fail to grow) nothing changes and `src` is untouched.
  void push(void* src, ComponentTicks ticks) {
    if (is_full()) reserve_one();
    push_unchecked(src, ticks);
  }
  // Whether the next push needs to grow a list.
  [[nodiscard]] bool is_full() const noexcept {
    return data_.len() == data_.capacity() || !has_room(added_ticks_) || !has_room(changed_ticks_);
  }
  // Makes room for one more entry in every list, doubling those that are full.
  // Nothing else changes when a list fails to grow.
  void reserve_one();
  // The same as push when the column is not full; a caller that tested
  // is_full keeps the growth out of its own code.
  void push_unchecked(void* src, ComponentTicks ticks) noexcept {
    // The ticks first: the value's relocation may call out, after which the
    // lists' room would have to be tested again.
    added_ticks_.push_back(ticks.added);
    changed_ticks_.push_back(ticks.changed);
    data_.push(src);
  }
  // Destroys the value at `index`, relocates `src` into it and sets the
  // changed tick; the added tick stays.
  void replace_unchecked(std::size_t index, void* src, Tick change_tick) noexcept;
  // Destroys the value at `index` and fills the hole with the last entry.
  void swap_remove_and_drop_unchecked(std::size_t index) noexcept;
  // Relocates the value at `index` into `dst` and fills the hole with the last
  // entry; returns the removed entry's ticks.
  ComponentTicks swap_remove_and_forget_unchecked(std::size_t index, void* dst) noexcept;

  [[nodiscard]] void* get_data_unchecked(std::size_t index) noexcept { return data_.get_unchecked(index); }
  [[nodiscard]] const void* get_data_unchecked(std::size_t index) const noexcept {
    return data_.get_unchecked(index);
  }
  // The same for a caller that knows the column holds T, as ThinColumn's.
  template <class T>
  [[nodiscard]] void* get_data_unchecked_as(std::size_t index) noexcept {
    constexpr std::size_t STRIDE = Layout::of<T>().size;
    assert(STRIDE == data_.stride() && "typed access with the wrong type");
    return static_cast<std::byte*>(data_.data()) + index * STRIDE;
  }
  [[nodiscard]] ValueWithTicks get_with_ticks_unchecked(std::size_t index) noexcept {
    return {data_.get_unchecked(index), &added_ticks_[index], &changed_ticks_[index]};
  }
  [[nodiscard]] Tick& added_tick_unchecked(std::size_t index) noexcept { return added_ticks_[index]; }
  [[nodiscard]] Tick& changed_tick_unchecked(std::size_t index) noexcept { return changed_ticks_[index]; }
  [[nodiscard]] const Tick& added_tick_unchecked(std::size_t index) const noexcept {
    return added_ticks_[index];
  }
  [[nodiscard]] const Tick& changed_tick_unchecked(std::size_t index) const noexcept {
    return changed_ticks_[index];
  }
  [[nodiscard]] std::span<Tick> added_ticks() noexcept { return added_ticks_; }
  [[nodiscard]] std::span<Tick> changed_ticks() noexcept { return changed_ticks_; }
  [[nodiscard]] std::span<const Tick> added_ticks() const noexcept { return added_ticks_; }
  [[nodiscard]] std::span<const Tick> changed_ticks() const noexcept { return changed_ticks_; }

  // Destroys every value in order and empties the tick lists.
  void clear() noexcept;
  void check_change_ticks(Tick change_tick) noexcept;

 private:
  BlobVec data_;
  std::vector<Tick> added_ticks_;
  std::vector<Tick> changed_ticks_;
};

}  // namespace kelvra_ecs
