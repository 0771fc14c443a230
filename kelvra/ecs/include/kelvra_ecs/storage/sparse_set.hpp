#pragma once

#include "kelvra_ecs/storage/column.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {

struct SparsePositionTag {};
// A dense position in a sparse set, in NOT form: a sparse list grown with
// zeros is all absent.
using SparsePosition = NotIndex32<SparsePositionTag>;
// What the sparse lookups answer for an index without a value. A stored
// position never reaches it: SparsePosition::MAX_INDEX is one below.
inline constexpr std::uint32_t NO_SPARSE_POSITION = std::numeric_limits<std::uint32_t>::max();

// One (index, value) pair seen while iterating a sparse set in dense order.
template <class I, class V>
struct SparseSetEntry {
  I index;
  V& value;
};

template <class I, class V>
class SparseSetIterator {
 public:
  SparseSetIterator(const I* index, V* value) : index_(index), value_(value) {}
  SparseSetEntry<I, V> operator*() const { return {*index_, *value_}; }
  SparseSetIterator& operator++() {
    ++index_;
    ++value_;
    return *this;
  }
  friend bool operator==(const SparseSetIterator& a, const SparseSetIterator& b) {
    return a.index_ == b.index_;
  }

 private:
  const I* index_;
  V* value_;
};

namespace sparse_set_detail {

// The dense position of `index` in `sparse`, or NO_SPARSE_POSITION. Every
// component access goes through here, so it is small, inline and answers in a
// register: an absent slot holds 0, whose NOT is NO_SPARSE_POSITION, so only
// the length needs a test of its own.
template <class I>
[[nodiscard]] inline std::uint32_t find_position(const std::vector<SparsePosition>& sparse,
                                                 I index) noexcept {
  const std::size_t i = index.index();
  if (i >= sparse.size()) return NO_SPARSE_POSITION;
  return sparse[i].index();
}

// The three lists behind both sparse-set forms, with their lookups: values in
// a dense list, their indices in the same order, and a sparse list of
// positions indexed by I.
template <class I, class V>
class SparseLists {
 public:
  [[nodiscard]] std::size_t len() const noexcept { return dense_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return dense_.empty(); }
  [[nodiscard]] bool contains(I index) const noexcept {
    return find_position(sparse_, index) != NO_SPARSE_POSITION;
  }
  // The dense position of `index`'s value, or NO_SPARSE_POSITION; with
  // value_at, a lookup that tests for absence once.
  [[nodiscard]] std::uint32_t find(I index) const noexcept { return find_position(sparse_, index); }
  // The value at a dense position from `find`.
  [[nodiscard]] V& value_at(std::uint32_t position) noexcept {
    assert(position < dense_.size());
    return dense_.data()[position];
  }
  [[nodiscard]] const V& value_at(std::uint32_t position) const noexcept {
    assert(position < dense_.size());
    return dense_.data()[position];
  }
  // The dense position of `index`'s value.
  [[nodiscard]] std::optional<std::size_t> position_of(I index) const noexcept {
    const std::uint32_t p = find_position(sparse_, index);
    return p != NO_SPARSE_POSITION ? std::optional<std::size_t>(p) : std::nullopt;
  }
  [[nodiscard]] const V* get(I index) const noexcept {
    const std::uint32_t p = find_position(sparse_, index);
    return p != NO_SPARSE_POSITION ? dense_.data() + p : nullptr;
  }
  [[nodiscard]] V* get_mut(I index) noexcept {
    const std::uint32_t p = find_position(sparse_, index);
    return p != NO_SPARSE_POSITION ? dense_.data() + p : nullptr;
  }

  [[nodiscard]] std::span<const I> indices() const noexcept { return indices_; }
  [[nodiscard]] std::span<V> values() noexcept { return dense_; }
  [[nodiscard]] std::span<const V> values() const noexcept { return dense_; }

  [[nodiscard]] SparseSetIterator<I, V> begin() noexcept { return {indices_.data(), dense_.data()}; }
  [[nodiscard]] SparseSetIterator<I, V> end() noexcept {
    return {indices_.data() + indices_.size(), dense_.data() + dense_.size()};
  }
  [[nodiscard]] SparseSetIterator<I, const V> begin() const noexcept {
    return {indices_.data(), dense_.data()};
  }
  [[nodiscard]] SparseSetIterator<I, const V> end() const noexcept {
    return {indices_.data() + indices_.size(), dense_.data() + dense_.size()};
  }

 protected:
  SparseLists() = default;
  SparseLists(std::vector<V> dense, std::vector<I> indices, std::vector<SparsePosition> sparse)
      : dense_(std::move(dense)), indices_(std::move(indices)), sparse_(std::move(sparse)) {}

  std::vector<V> dense_;
  std::vector<I> indices_;
  std::vector<SparsePosition> sparse_;
};

}  // namespace sparse_set_detail

template <class I, class V>
class ImmutableSparseSet;

// A map from a dense index type I (anything with index()) to V: values in a
// dense list, their indices in the same order, and a sparse list of positions
// indexed by I.
template <class I, class V>
class SparseSet : public sparse_set_detail::SparseLists<I, V> {
  using Base = sparse_set_detail::SparseLists<I, V>;
  using Base::dense_;
  using Base::indices_;
  using Base::sparse_;

 public:
  SparseSet() = default;
  [[nodiscard]] static SparseSet with_capacity(std::size_t capacity) {
    SparseSet set;
    set.dense_.reserve(capacity);
    set.indices_.reserve(capacity);
    return set;
  }

  // Overwrites the value of a present index in place (destroying the old
  // value); otherwise appends.
  void insert(I index, V value) {
    if (const std::uint32_t p = sparse_set_detail::find_position(sparse_, index); p != NO_SPARSE_POSITION) {
      if constexpr (std::is_move_assignable_v<V>) {
        dense_[p] = std::move(value);
      } else {
        static_assert(std::is_nothrow_move_constructible_v<V>);
        std::destroy_at(&dense_[p]);
        std::construct_at(&dense_[p], std::move(value));
      }
      return;
    }
    append(index, std::move(value));
  }

  // The value of `index`, made by `make()` and inserted when absent.
  template <class F>
  V& get_or_insert_with(I index, F&& make) {
    if (const std::uint32_t p = sparse_set_detail::find_position(sparse_, index); p != NO_SPARSE_POSITION)
      return dense_[p];
    append(index, std::forward<F>(make)());
    return dense_.back();
  }

  // Destroys every value in dense order and empties all three lists; the
  // capacities stay.
  void clear() noexcept {
    dense_.clear();
    indices_.clear();
    sparse_.clear();
  }

  // Freezes the set, shrinking its lists to their lengths.
  [[nodiscard]] ImmutableSparseSet<I, V> into_immutable() && {
    dense_.shrink_to_fit();
    indices_.shrink_to_fit();
    sparse_.shrink_to_fit();
    return ImmutableSparseSet<I, V>(std::move(dense_), std::move(indices_), std::move(sparse_));
  }

 private:
  void append(I index, V&& value) {
    const std::size_t i = index.index();
    const std::size_t position = dense_.size();
    assert(position < SparsePosition::MAX_INDEX);
    // Room in all three lists first: a failure leaves the set as it was.
    if (sparse_.size() <= i) sparse_.resize(i + 1);
    reserve_one(dense_);
    reserve_one(indices_);
    static_assert(std::is_nothrow_move_constructible_v<V>);
    dense_.push_back(std::move(value));
    indices_.push_back(index);
    sparse_[i] = SparsePosition::from_index(static_cast<std::uint32_t>(position));
  }
};

// A sparse set frozen after construction: lookups only, values still mutable.
template <class I, class V>
class ImmutableSparseSet : public sparse_set_detail::SparseLists<I, V> {
 public:
  ImmutableSparseSet() = default;

 private:
  friend class SparseSet<I, V>;
  ImmutableSparseSet(std::vector<V> dense, std::vector<I> indices, std::vector<SparsePosition> sparse)
      : sparse_set_detail::SparseLists<I, V>(std::move(dense), std::move(indices), std::move(sparse)) {}
};

// The values of one sparse-set-stored component, by entity. Entities are
// keyed by row index only; generations are not kept.
class ComponentSparseSet {
 public:
  ComponentSparseSet(const ComponentInfo& info, std::size_t capacity);

  [[nodiscard]] std::size_t len() const noexcept { return dense_.len(); }
  [[nodiscard]] bool is_empty() const noexcept { return dense_.is_empty(); }
  // Length of the sparse list (one past the largest row index seen).
  [[nodiscard]] std::size_t sparse_len() const noexcept { return sparse_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return dense_.capacity(); }
  [[nodiscard]] const ValueOps& ops() const noexcept { return dense_.ops(); }

  // Inserts the value at `src` (relocated) for `entity`. An entity that
  // already has a value gets it replaced (the old one destroyed) and only its
  // changed tick set; otherwise both ticks are `change_tick`.
  void insert(Entity entity, void* src, Tick change_tick);
  template <StorableValue T>
  void insert(Entity entity, T&& value, Tick change_tick) {
    pass_by_relocation(std::forward<T>(value), [&](void* src) { insert(entity, src, change_tick); });
  }

  // Makes room for a new value of an entity whose row index is `r`, so that
  // the next `insert` for it cannot fail.
  void reserve_row(std::size_t r) {
    if (r >= sparse_.size()) sparse_.resize(r + 1);
    if (!has_room(entities_) || dense_.is_full()) [[unlikely]]
      grow_for_append();
  }

  // Removes and destroys the value of `entity`; false when it had none.
  bool remove(Entity entity) noexcept;
  // Relocates the value of `entity` into `dst` and returns its ticks; absent
  // (and `dst` untouched) when it had none.
  std::optional<ComponentTicks> remove_and_forget(Entity entity, void* dst) noexcept;

  // The dense position of `entity`'s value, or NO_SPARSE_POSITION: the
  // lookup beneath the accessors below, inline with them.
  [[nodiscard]] std::uint32_t find(Entity entity) const noexcept {
    return sparse_set_detail::find_position(sparse_, entity);
  }
  [[nodiscard]] bool contains(Entity entity) const noexcept { return find(entity) != NO_SPARSE_POSITION; }
  [[nodiscard]] void* get(Entity entity) noexcept {
    const std::uint32_t p = find(entity);
    return p != NO_SPARSE_POSITION ? dense_.get_data_unchecked(p) : nullptr;
  }
  [[nodiscard]] const void* get(Entity entity) const noexcept {
    const std::uint32_t p = find(entity);
    return p != NO_SPARSE_POSITION ? dense_.get_data_unchecked(p) : nullptr;
  }
  [[nodiscard]] std::optional<ValueWithTicks> get_with_ticks(Entity entity) noexcept {
    const std::uint32_t p = find(entity);
    if (p == NO_SPARSE_POSITION) return std::nullopt;
    return dense_.get_with_ticks_unchecked(p);
  }
  [[nodiscard]] std::optional<ComponentTicks> get_ticks(Entity entity) const noexcept {
    const std::uint32_t p = find(entity);
    if (p == NO_SPARSE_POSITION) return std::nullopt;
    return ComponentTicks{dense_.added_tick_unchecked(p), dense_.changed_tick_unchecked(p)};
  }
  [[nodiscard]] Tick* get_added_tick(Entity entity) noexcept {
    const std::uint32_t p = find(entity);
    return p != NO_SPARSE_POSITION ? &dense_.added_tick_unchecked(p) : nullptr;
  }
  [[nodiscard]] Tick* get_changed_tick(Entity entity) noexcept {
    const std::uint32_t p = find(entity);
    return p != NO_SPARSE_POSITION ? &dense_.changed_tick_unchecked(p) : nullptr;
  }
  [[nodiscard]] const Tick* get_added_tick(Entity entity) const noexcept {
    const std::uint32_t p = find(entity);
    return p != NO_SPARSE_POSITION ? &dense_.added_tick_unchecked(p) : nullptr;
  }
  [[nodiscard]] const Tick* get_changed_tick(Entity entity) const noexcept {
    const std::uint32_t p = find(entity);
    return p != NO_SPARSE_POSITION ? &dense_.changed_tick_unchecked(p) : nullptr;
  }

  // The rows of the stored entities, in dense order.
  [[nodiscard]] std::span<const EntityRow> entities() const noexcept { return entities_; }
  [[nodiscard]] const Column& column() const noexcept { return dense_; }
  [[nodiscard]] Column& column() noexcept { return dense_; }

  // Destroys every value and empties every list.
  void clear() noexcept;
  void check_change_ticks(Tick change_tick) noexcept;

 private:
  // Unlinks `entity`'s position from the lists, except the value column.
  void unlink(std::size_t row_index, std::size_t p) noexcept;
  // Appends the value of `entity`, at sparse index `r`, to lists with room.
  [[gnu::always_inline]] void append(std::size_t r, Entity entity, void* src, Tick change_tick) noexcept {
    const std::size_t p = dense_.len();
    assert(p < SparsePosition::MAX_INDEX);
    entities_.push_back(entity.row);
    dense_.push_unchecked(src, ComponentTicks{change_tick, change_tick});
    sparse_[r] = SparsePosition::from_index(static_cast<std::uint32_t>(p));
  }
  // The same after growing the lists that are full.
  [[gnu::noinline]] void append_growing(std::size_t r, Entity entity, void* src, Tick change_tick);
  [[gnu::noinline]] void grow_for_append();

  Column dense_;
  std::vector<EntityRow> entities_;
  std::vector<SparsePosition> sparse_;
};

// The sparse sets of all sparse-set-stored components of a world.
class SparseSets {
 public:
  // Room for this many entities in a newly made component set.
  static constexpr std::size_t INITIAL_CAPACITY = 64;

  [[nodiscard]] std::size_t len() const noexcept { return sets_.len(); }
  [[nodiscard]] bool is_empty() const noexcept { return sets_.is_empty(); }
  [[nodiscard]] const ComponentSparseSet* get(ComponentId id) const noexcept { return sets_.get(id); }
  [[nodiscard]] ComponentSparseSet* get_mut(ComponentId id) noexcept { return sets_.get_mut(id); }
  // Where the set of `id` sits among the sets. Sets are never dropped, so a
  // position stays valid while the sets themselves may move.
  [[nodiscard]] std::optional<std::uint32_t> position_of(ComponentId id) const noexcept {
    const std::optional<std::size_t> p = sets_.position_of(id);
    return p ? std::optional(static_cast<std::uint32_t>(*p)) : std::nullopt;
  }
  // The set at a position from position_of.
  [[nodiscard]] ComponentSparseSet& at_position(std::uint32_t position) noexcept {
    assert(position < sets_.len());
    return sets_.values().data()[position];
  }
  // The set of `info`'s component, made with INITIAL_CAPACITY when absent.
  // Making a set may move the others: pointers to sets do not survive it.
  ComponentSparseSet& get_or_insert(const ComponentInfo& info);

  [[nodiscard]] auto begin() noexcept { return sets_.begin(); }
  [[nodiscard]] auto end() noexcept { return sets_.end(); }
  [[nodiscard]] auto begin() const noexcept { return sets_.begin(); }
  [[nodiscard]] auto end() const noexcept { return sets_.end(); }

  // Empties every set (the sets themselves stay).
  void clear_entities() noexcept;
  void check_change_ticks(Tick change_tick) noexcept;

 private:
  SparseSet<ComponentId, ComponentSparseSet> sets_;
};

}  // namespace kelvra_ecs
