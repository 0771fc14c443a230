#include "kelvra_ecs/storage/sparse_set.hpp"

namespace kelvra_ecs {

ComponentSparseSet::ComponentSparseSet(const ComponentInfo& info, std::size_t capacity)
    : dense_(info.ops(), capacity) {
  entities_.reserve(capacity);
}

void ComponentSparseSet::insert(Entity entity, void* src, Tick change_tick) {
  const std::size_t r = entity.index();
  if (auto p = position(entity)) {
    dense_.replace_unchecked(*p, src, change_tick);
    return;
  }
  const std::size_t p = dense_.len();
  assert(p < SparsePosition::MAX_INDEX);
  // Grow the lists that can fail before the value moves in.
  if (sparse_.size() <= r) sparse_.resize(r + 1);
  entities_.push_back(entity.row);
  try {
    dense_.push(src, ComponentTicks{change_tick, change_tick});
  } catch (...) {
    entities_.pop_back();
    throw;
  }
  sparse_[r] = SparsePosition::from_index(static_cast<std::uint32_t>(p));
}

void ComponentSparseSet::unlink(std::size_t row_index, std::size_t p) noexcept {
  sparse_[row_index] = SparsePosition{};
  entities_[p] = entities_.back();
  entities_.pop_back();
  if (p != entities_.size())
    sparse_[entities_[p].index()] = SparsePosition::from_index(static_cast<std::uint32_t>(p));
}

bool ComponentSparseSet::remove(Entity entity) noexcept {
  const auto p = position(entity);
  if (!p) return false;
  dense_.swap_remove_and_drop_unchecked(*p);
  unlink(entity.index(), *p);
  return true;
}

std::optional<ComponentTicks> ComponentSparseSet::remove_and_forget(Entity entity, void* dst) noexcept {
  const auto p = position(entity);
  if (!p) return std::nullopt;
  const ComponentTicks ticks = dense_.swap_remove_and_forget_unchecked(*p, dst);
  unlink(entity.index(), *p);
  return ticks;
}

void* ComponentSparseSet::get(Entity entity) noexcept {
  const auto p = position(entity);
  return p ? dense_.get_data_unchecked(*p) : nullptr;
}

const void* ComponentSparseSet::get(Entity entity) const noexcept {
  const auto p = position(entity);
  return p ? dense_.get_data_unchecked(*p) : nullptr;
}

std::optional<ValueWithTicks> ComponentSparseSet::get_with_ticks(Entity entity) noexcept {
  const auto p = position(entity);
  if (!p) return std::nullopt;
  return dense_.get_with_ticks_unchecked(*p);
}

std::optional<ComponentTicks> ComponentSparseSet::get_ticks(Entity entity) const noexcept {
  const auto p = position(entity);
  if (!p) return std::nullopt;
  return ComponentTicks{dense_.added_tick_unchecked(*p), dense_.changed_tick_unchecked(*p)};
}

Tick* ComponentSparseSet::get_added_tick(Entity entity) noexcept {
  const auto p = position(entity);
  return p ? &dense_.added_tick_unchecked(*p) : nullptr;
}

Tick* ComponentSparseSet::get_changed_tick(Entity entity) noexcept {
  const auto p = position(entity);
  return p ? &dense_.changed_tick_unchecked(*p) : nullptr;
}

const Tick* ComponentSparseSet::get_added_tick(Entity entity) const noexcept {
  const auto p = position(entity);
  return p ? &dense_.added_tick_unchecked(*p) : nullptr;
}

const Tick* ComponentSparseSet::get_changed_tick(Entity entity) const noexcept {
  const auto p = position(entity);
  return p ? &dense_.changed_tick_unchecked(*p) : nullptr;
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
