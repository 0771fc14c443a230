#include "kelvra_ecs/storage/sparse_set.hpp"

namespace kelvra_ecs {

ComponentSparseSet::ComponentSparseSet(const ComponentInfo& info, std::size_t capacity)
    : dense_(info.ops(), capacity) {
  entities_.reserve(capacity);
}

void ComponentSparseSet::insert(Entity entity, void* src, Tick change_tick) {
  const std::size_t r = entity.index();
  // The sparse list is tested once: a row inside it may hold a value to
  // replace, a row past it grows it.
  if (r < sparse_.size()) {
    if (const SparsePosition present = sparse_[r]; !present.is_absent()) {
      dense_.replace_unchecked(present.index(), src, change_tick);
      return;
    }
  } else {
    sparse_.resize(r + 1);
  }
  // An append that grows a list runs out of line, so the common one keeps no
  // registers for the growth.
  if (!has_room(entities_) || dense_.is_full()) [[unlikely]] {
    append_growing(r, entity, src, change_tick);
    return;
  }
  append(r, entity, src, change_tick);
}

void ComponentSparseSet::append_growing(std::size_t r, Entity entity, void* src, Tick change_tick) {
  // Every list that can fail grows before anything moves: a failure leaves
  // the set as it was and `src` untouched.
  grow_for_append();
  append(r, entity, src, change_tick);
}

void ComponentSparseSet::grow_for_append() {
  if (!has_room(entities_)) grow_for_one(entities_);
  dense_.reserve_one();
}

void ComponentSparseSet::unlink(std::size_t row_index, std::size_t p) noexcept {
  sparse_[row_index] = SparsePosition{};
  entities_[p] = entities_.back();
  entities_.pop_back();
  if (p != entities_.size())
    sparse_[entities_[p].index()] = SparsePosition::from_index(static_cast<std::uint32_t>(p));
}

bool ComponentSparseSet::remove(Entity entity) noexcept {
  const std::uint32_t p = find(entity);
  if (p == NO_SPARSE_POSITION) return false;
  dense_.swap_remove_and_drop_unchecked(p);
  unlink(entity.index(), p);
  return true;
}

std::optional<ComponentTicks> ComponentSparseSet::remove_and_forget(Entity entity, void* dst) noexcept {
  const std::uint32_t p = find(entity);
  if (p == NO_SPARSE_POSITION) return std::nullopt;
  const ComponentTicks ticks = dense_.swap_remove_and_forget_unchecked(p, dst);
  unlink(entity.index(), p);
  return ticks;
}

void ComponentSparseSet::clear() noexcept {
  dense_.clear();
  entities_.clear();
  sparse_.clear();
}

void ComponentSparseSet::check_change_ticks(Tick change_tick) noexcept {
  dense_.check_change_ticks(change_tick);
}

ComponentSparseSet& SparseSets::get_or_insert(const ComponentInfo& info) {
  return sets_.get_or_insert_with(info.id(), [&] { return ComponentSparseSet(info, INITIAL_CAPACITY); });
}

void SparseSets::clear_entities() noexcept {
  for (auto entry : sets_) entry.value.clear();
}

void SparseSets::check_change_ticks(Tick change_tick) noexcept {
  for (auto entry : sets_) entry.value.check_change_ticks(change_tick);
}

}  // namespace kelvra_ecs
