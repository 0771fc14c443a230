/*
 * Keeps a duplicate-free list of components that hide entities from queries, and adds a "without"
 * filter for each one a query does not mention itself.
 */
#include "kelvra_ecs/entity/entity_disabling.hpp"

#include "kelvra_ecs/world/world.hpp"

#include <algorithm>

namespace kelvra_ecs {

DefaultQueryFilters DefaultQueryFilters::from_world(World& world) {
  DefaultQueryFilters filters;
  filters.register_disabling_component(world.register_component<Disabled>());
  filters.register_disabling_component(world.register_component<Internal>());
  return filters;
}

void DefaultQueryFilters::add_disabling_component(ComponentId id) {
  if (std::find(disabling_.begin(), disabling_.end(), id) == disabling_.end()) disabling_.push_back(id);
}

void DefaultQueryFilters::modify_access(FilteredAccess& access) const {
  std::vector<AccessFilters>& filter_sets = access.filter_sets_mut();
  // With no filter sets there is nothing to add a filter to.
  if (filter_sets.empty()) return;
  for (ComponentId id : disabling_) {
    if (access.access().archetypal().contains(id.value)) continue;
    // One mention in any set exempts the whole query: if one alternative has With<Disabled>, no
    // set gets the Disabled filter.
    const bool mentioned = std::any_of(filter_sets.begin(), filter_sets.end(), [&](const AccessFilters& filters) {
      return filters.with.contains(id.value) || filters.without.contains(id.value);
    });
    if (mentioned) continue;
    for (AccessFilters& filters : filter_sets) filters.without.insert(id.value);
  }
}

bool DefaultQueryFilters::is_dense(const Components& components) const noexcept {
  return std::all_of(disabling_.begin(), disabling_.end(), [&](ComponentId id) {
    // A component without info counts as not dense, while an empty list is dense.
    const ComponentInfo* info = components.get_info(id);
    return info != nullptr && info->storage_type() == StorageType::Table;
  });
}

}  // namespace kelvra_ecs
