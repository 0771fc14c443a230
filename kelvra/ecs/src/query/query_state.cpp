/*
 * Keeps a query's lists of matched archetypes and tables in step with a growing world, and
 * averages the measured cost per entity. An update selects candidates among the archetypes added
 * since the last one, and new_archetype tests each and records those that match.
 */
#include "kelvra_ecs/query/query_state.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace kelvra_ecs {

// Averages the new sample with the stored cost, in picoseconds: 2000 ns over 4 entities is a
// sample of 500000, and with 300000 stored the result is 400000. The first sample is taken as it
// is.
void ParIterCost::record(std::uint64_t nanos, std::uint64_t entities) noexcept {
  if (entities == 0) return;
  const double sample = 1000.0 * static_cast<double>(nanos) / static_cast<double>(entities);
  const std::uint32_t before = picos();
  const double averaged = before == 0 ? sample : (sample + static_cast<double>(before)) / 2;
  // 0 means unmeasured, so a measured cost is at least 1.
  const double kept =
      std::clamp(averaged, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  picos_.store(static_cast<std::uint32_t>(kept), std::memory_order_relaxed);
}

void QueryStateCore::panic_mismatched_world(WorldId id) const {
  platform::base::panic(fmt::format(
      "Encountered a mismatched World. This QueryState was created from {}, but a method was called using {}.",
      world_id_, id));
}

void QueryStateCore::update_new_archetypes(const World& world, const void* term_states) {
  validate_world(world.id());
  const Archetypes& archetypes = world.archetypes();
  const auto count = static_cast<std::uint32_t>(archetypes.len());
  // Archetypes with ids below this were examined by an earlier update and are not tested again.
  const std::uint32_t old_generation = archetype_generation_;

  // Without a required component there is nothing to narrow the search by, so every new archetype
  // is tested.
  if (component_access_.required().is_empty()) {
    archetype_generation_ = count;
    for (std::uint32_t id = old_generation; id < count; ++id) {
      new_archetype(archetypes[ArchetypeId{id}], term_states);
    }
    return;
  }

  if (old_generation == count) return;
  // Only archetypes holding every required component can match: walk those
  // of the required component held by the fewest archetypes.
  const Archetypes::ComponentIndex& index = archetypes.component_index();
  const platform::base::HashMap<ArchetypeId, ArchetypeRecord>* rarest = nullptr;
  component_access_.required().for_each_one([&](std::size_t component) {
    const auto found = index.find(ComponentId{component});
    if (found == index.end()) return;
    if (rarest == nullptr || found->second.size() < rarest->size()) rarest = &found->second;
  });
  // When no required component is in the index, nothing is examined, yet the generation below
  // still advances.
  if (rarest != nullptr) {
    // The index is a hash map; new archetypes are examined in id order so
    // that the matched list does not depend on its layout.
    std::vector<std::uint32_t> fresh;
    for (const auto& [archetype_id, record] : *rarest) {
      if (archetype_id.value >= old_generation) fresh.push_back(archetype_id.value);
    }
    std::sort(fresh.begin(), fresh.end());
    for (std::uint32_t id : fresh) new_archetype(archetypes[ArchetypeId{id}], term_states);
  }
  archetype_generation_ = count;
}

// The filter sets are alternatives: one whose "with" components are all present and whose
// "without" components are all absent is enough. A set with neither matches any archetype, while
// having no sets at all matches none.
bool QueryStateCore::filter_sets_match(const Archetype& archetype) const noexcept {
  for (const AccessFilters& filters : component_access_.filter_sets()) {
    bool matches = true;
    filters.with.for_each_one([&](std::size_t id) { matches = matches && archetype.contains(ComponentId{id}); });
    filters.without.for_each_one([&](std::size_t id) { matches = matches && !archetype.contains(ComponentId{id}); });
    if (matches) return true;
  }
  return false;
}

// Storage ids are table ids for a dense query and archetype ids otherwise. If archetypes 3 and 5
// share table 2, a dense query lists 2 once and a non-dense one lists 3 and 5. The contains checks
// keep either list free of duplicates.
void QueryStateCore::new_archetype(const Archetype& archetype, const void* term_states) {
  if (!matches_component_set_(term_states, archetype) || !filter_sets_match(archetype)) return;
  const std::uint32_t archetype_id = archetype.id().value;
  if (!matched_archetypes_.contains(archetype_id)) {
    matched_archetypes_.insert(archetype_id);
    if (!is_dense_) matched_storage_ids_.push_back(archetype_id);
  }
  const std::uint32_t table_id = archetype.table_id().value;
  if (!matched_tables_.contains(table_id)) {
    matched_tables_.insert(table_id);
    if (is_dense_) matched_storage_ids_.push_back(table_id);
  }
}

}  // namespace kelvra_ecs
