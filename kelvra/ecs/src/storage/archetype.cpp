#include "kelvra_ecs/storage/archetype.hpp"

#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/observer/observer.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <platform/base/panic.hpp>

namespace kelvra_ecs {
namespace {

[[noreturn]] void index_out_of_bounds(std::size_t len, std::size_t index) {
  platform::base::panic(fmt::format("index out of bounds: the len is {} but the index is {}", len, index));
}

template <class T>
void grow_to(std::vector<T>& cache, std::size_t index) {
  if (cache.size() <= index) cache.resize(index + 1);
}

std::uint32_t hook_flags(const ComponentHooks& hooks) noexcept {
  std::uint32_t flags = 0;
  if (hooks.on_add()) flags |= ArchetypeFlagBits::ADD_HOOK;
  if (hooks.on_insert()) flags |= ArchetypeFlagBits::INSERT_HOOK;
  if (hooks.on_replace()) flags |= ArchetypeFlagBits::REPLACE_HOOK;
  if (hooks.on_remove()) flags |= ArchetypeFlagBits::REMOVE_HOOK;
  if (hooks.on_despawn()) flags |= ArchetypeFlagBits::DESPAWN_HOOK;
  return flags;
}

}  // namespace

std::uint64_t ArchetypeComponents::fixed_hash() const noexcept {
  std::uint64_t state = platform::base::hash_u64(table_components.size());
  for (ComponentId id : table_components) state = platform::base::hash_combine(state, id.value);
  state = platform::base::hash_combine(state, sparse_set_components.size());
  for (ComponentId id : sparse_set_components) state = platform::base::hash_combine(state, id.value);
  return state;
}

ArchetypeAfterBundleInsert ArchetypeAfterBundleInsert::make(
    ArchetypeId archetype_id, std::vector<ComponentStatus> bundle_status,
    std::vector<RequiredComponentConstructor> required_components, std::vector<ComponentId> added,
    std::span<const ComponentId> existing) {
  const std::size_t added_len = added.size();
  added.reserve(added.size() + existing.size());
  added.insert(added.end(), existing.begin(), existing.end());
  bundle_status.shrink_to_fit();
  required_components.shrink_to_fit();
  return ArchetypeAfterBundleInsert{archetype_id,       std::move(bundle_status), std::move(required_components),
                                    std::move(added),   added_len,                {},
                                    std::nullopt,       {}};
}

void Edges::cache_archetype_after_bundle_insert(BundleId bundle, ArchetypeId archetype_id,
                                                std::vector<ComponentStatus> bundle_status,
                                                std::vector<RequiredComponentConstructor> required_components,
                                                std::vector<ComponentId> added,
                                                std::span<const ComponentId> existing) {
  cache_archetype_after_bundle_insert(
      bundle, ArchetypeAfterBundleInsert::make(archetype_id, std::move(bundle_status), std::move(required_components),
                                               std::move(added), existing));
}

void Edges::cache_archetype_after_bundle_insert(BundleId bundle, ArchetypeAfterBundleInsert entry) {
  grow_to(insert_bundle_, bundle.index());
  insert_bundle_[bundle.index()] = std::move(entry);
}

void Edges::cache_archetype_after_bundle_remove(BundleId bundle, std::optional<ArchetypeId> archetype_id) {
  grow_to(remove_bundle_, bundle.index());
  remove_bundle_[bundle.index()] = RemovalEdge::of(archetype_id);
}

void Edges::cache_archetype_after_bundle_take(BundleId bundle, std::optional<ArchetypeId> archetype_id) {
  grow_to(take_bundle_, bundle.index());
  take_bundle_[bundle.index()] = RemovalEdge::of(archetype_id);
}

void Edges::reserve_bundle(BundleId bundle) {
  grow_to(insert_bundle_, bundle.index());
  grow_to(remove_bundle_, bundle.index());
  grow_to(take_bundle_, bundle.index());
  grow_to(bundle_removals_, bundle.index());
}

void Edges::cache_bundle_removal(BundleId bundle, ArchetypeAfterBundleRemove removal) {
  grow_to(bundle_removals_, bundle.index());
  bundle_removals_[bundle.index()] = std::move(removal);
}

std::optional<StorageType> Archetype::get_storage_type(ComponentId component) const noexcept {
  const ArchetypeComponentInfo* info = components_.get(component);
  if (!info) return std::nullopt;
  return info->storage_type;
}

std::vector<ComponentId> Archetype::table_components() const {
  std::vector<ComponentId> ids;
  const auto indices = components_.indices();
  const auto values = components_.values();
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (values[i].storage_type == StorageType::Table) ids.push_back(indices[i]);
  }
  return ids;
}

std::vector<ComponentId> Archetype::sparse_set_components() const {
  std::vector<ComponentId> ids;
  const auto indices = components_.indices();
  const auto values = components_.values();
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (values[i].storage_type == StorageType::SparseSet) ids.push_back(indices[i]);
  }
  return ids;
}

void Archetype::index_out_of_bounds(std::size_t len, std::size_t index) {
  kelvra_ecs::index_out_of_bounds(len, index);
}

EntityPlacement Archetype::allocate_growing(Entity entity, TableRow table_row) {
  grow_for_one(entities_);
  return append_entity(entity, table_row);
}

void Archetype::grow_entities() { grow_for_one(entities_); }

void Archetype::reserve(std::size_t additional) {
  if (entities_.capacity() - entities_.size() >= additional) return;
  entities_.reserve(std::max(entities_.size() + additional, entities_.capacity() * 2));
}

void Archetypes::index_out_of_bounds(std::size_t len, std::size_t index) {
  kelvra_ecs::index_out_of_bounds(len, index);
}

Archetypes::Archetypes() {
  const Components empty_components;
  const Observers empty_observers;
  get_id_or_insert(empty_components, empty_observers, TableId::empty(), {}, {});
}

std::pair<ArchetypeId, bool> Archetypes::get_id_or_insert(const Components& components,
                                                          const Observers& observers, TableId table_id,
                                                          std::vector<ComponentId> table_components,
                                                          std::vector<ComponentId> sparse_set_components) {
  table_components.shrink_to_fit();
  sparse_set_components.shrink_to_fit();
  ArchetypeComponents key{std::move(table_components), std::move(sparse_set_components)};
  if (auto found = by_components_.find(key); found != by_components_.end()) return {found->second, false};

  const ArchetypeId id{static_cast<std::uint32_t>(archetypes_.size())};
  std::uint32_t flags = 0;
  SparseSet<ComponentId, ArchetypeComponentInfo> archetype_components =
      SparseSet<ComponentId, ArchetypeComponentInfo>::with_capacity(key.table_components.size() +
                                                                    key.sparse_set_components.size());
  auto enter = [&](ComponentId component, StorageType storage) {
    const ComponentInfo* info = components.get_info(component);
    if (info) flags |= hook_flags(info->hooks());
    observers.update_archetype_flags(component, flags);
    archetype_components.insert(component, ArchetypeComponentInfo{storage});
  };
  for (ComponentId component : key.table_components) enter(component, StorageType::Table);
  for (ComponentId component : key.sparse_set_components) enter(component, StorageType::SparseSet);
  ImmutableSparseSet<ComponentId, ArchetypeComponentInfo> frozen = std::move(archetype_components).into_immutable();

  // Every list and map gets its room first; the component index, which takes
  // one insert per component, is rolled back when one of them fails. The
  // archetype exists once everything is entered, or not at all.
  reserve_one(archetypes_);
  by_components_.reserve(by_components_.size() + 1);
  std::size_t entered = 0;
  const auto component_at = [&](std::size_t i) {
    return i < key.table_components.size() ? key.table_components[i]
                                           : key.sparse_set_components[i - key.table_components.size()];
  };
  const std::size_t count = key.table_components.size() + key.sparse_set_components.size();
  try {
    for (; entered < count; ++entered) {
      const std::optional<std::size_t> column =
          entered < key.table_components.size() ? std::optional<std::size_t>(entered) : std::nullopt;
      component_index_[component_at(entered)].insert_or_assign(id, ArchetypeRecord{column});
    }
  } catch (...) {
    for (std::size_t i = 0; i <= entered && i < count; ++i) {
      const auto found = component_index_.find(component_at(i));
      if (found == component_index_.end()) continue;
      found->second.erase(id);
      if (found->second.empty()) component_index_.erase(found);
    }
    throw;
  }

  archetypes_.emplace_back(id, table_id, std::move(frozen), flags);
  by_components_.emplace(std::move(key), id);
  return {id, true};
}

void Archetypes::update_flags(ComponentId component, std::uint32_t bits, bool set) {
  auto found = component_index_.find(component);
  if (found == component_index_.end()) return;
  for (const auto& [archetype_id, record] : found->second) {
    Archetype& archetype = (*this)[archetype_id];
    if (set) {
      archetype.flags_ |= bits;
    } else {
      archetype.flags_ &= ~bits;
    }
  }
}

void Archetypes::panic_same_archetype() { platform::base::panic("get_2_mut needs two distinct archetypes"); }

}  // namespace kelvra_ecs
