#include "kelvra_ecs/storage/column.hpp"

#include "storage/storage_memory.hpp"

#include <platform/base/panic.hpp>

#include <utility>

namespace kelvra_ecs {

namespace mem = storage_memory;

namespace {

constexpr ValueOps TICK_OPS{Layout{sizeof(Tick), alignof(Tick)}};

// Grows one tick array; false when the allocation fails (the array is kept).
bool grow_ticks(Tick*& ticks, std::size_t len, std::size_t new_capacity) {
  const std::size_t bytes = mem::array_bytes(new_capacity, sizeof(Tick), alignof(Tick));
  std::byte* block = mem::try_grow(reinterpret_cast<std::byte*>(ticks), len, sizeof(Tick), bytes, TICK_OPS);
  if (block == nullptr) return false;
  ticks = reinterpret_cast<Tick*>(block);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- ThinColumn

ThinColumn::~ThinColumn() {
  mem::deallocate(added_ticks_);
  mem::deallocate(changed_ticks_);
}

ThinColumn::ThinColumn(ThinColumn&& other) noexcept
    : added_ticks_(std::exchange(other.added_ticks_, nullptr)),
      changed_ticks_(std::exchange(other.changed_ticks_, nullptr)),
      data_(std::move(other.data_)) {}

ThinColumn& ThinColumn::operator=(ThinColumn&& other) noexcept {
  if (this != &other) {
    mem::deallocate(added_ticks_);
    mem::deallocate(changed_ticks_);
    data_ = std::move(other.data_);
    added_ticks_ = std::exchange(other.added_ticks_, nullptr);
    changed_ticks_ = std::exchange(other.changed_ticks_, nullptr);
  }
  return *this;
}

void ThinColumn::grow(std::size_t len, std::size_t new_capacity) {
  if (!data_.realloc(len, new_capacity) || !grow_ticks(added_ticks_, len, new_capacity) ||
      !grow_ticks(changed_ticks_, len, new_capacity)) {
    platform::base::panic("Aborting due to allocator error");
  }
}

void ThinColumn::check_change_ticks(std::size_t len, Tick change_tick) noexcept {
  for (std::size_t i = 0; i < len; ++i) {
    added_ticks_[i].clamp_to_max_age(change_tick);
    changed_ticks_[i].clamp_to_max_age(change_tick);
  }
}

// ---------------------------------------------------------------- Column

Column::Column(const ValueOps& ops, std::size_t capacity) : data_(ops, capacity) {
  added_ticks_.reserve(capacity);
  changed_ticks_.reserve(capacity);
}

void Column::reserve_one() {
  // The tick lists, which can fail, grow before the values, which cannot.
  if (!has_room(added_ticks_)) grow_for_one(added_ticks_);
  if (!has_room(changed_ticks_)) grow_for_one(changed_ticks_);
  if (data_.len() == data_.capacity()) data_.reserve(1);
}

void Column::replace_unchecked(std::size_t index, void* src, Tick change_tick) noexcept {
  data_.replace_unchecked(index, src);
  changed_ticks_[index] = change_tick;
}

void Column::swap_remove_and_drop_unchecked(std::size_t index) noexcept {
  data_.swap_remove_and_drop_unchecked(index);
  added_ticks_[index] = added_ticks_.back();
  added_ticks_.pop_back();
  changed_ticks_[index] = changed_ticks_.back();
  changed_ticks_.pop_back();
}

ComponentTicks Column::swap_remove_and_forget_unchecked(std::size_t index, void* dst) noexcept {
  const ComponentTicks ticks{added_ticks_[index], changed_ticks_[index]};
  data_.swap_remove_and_forget_unchecked(index, dst);
  added_ticks_[index] = added_ticks_.back();
  added_ticks_.pop_back();
  changed_ticks_[index] = changed_ticks_.back();
  changed_ticks_.pop_back();
  return ticks;
}

void Column::clear() noexcept {
  data_.clear();
  added_ticks_.clear();
  changed_ticks_.clear();
}

void Column::check_change_ticks(Tick change_tick) noexcept {
  for (Tick& tick : added_ticks_) tick.clamp_to_max_age(change_tick);
  for (Tick& tick : changed_ticks_) tick.clamp_to_max_age(change_tick);
}

}  // namespace kelvra_ecs
