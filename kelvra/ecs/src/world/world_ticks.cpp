#include "kelvra_ecs/world/world.hpp"

namespace kelvra_ecs {

namespace {

constexpr std::uint32_t OBSERVER_FLAGS =
    ArchetypeFlagBits::ADD_OBSERVER | ArchetypeFlagBits::INSERT_OBSERVER |
    ArchetypeFlagBits::REPLACE_OBSERVER | ArchetypeFlagBits::REMOVE_OBSERVER |
    ArchetypeFlagBits::DESPAWN_OBSERVER;

}  // namespace

void World::clear_trackers() {
  removed_components_.update();
  last_change_tick_ = change_tick();
  change_tick_.fetch_add(1, std::memory_order_relaxed);
}

Tick World::clamp_change_ticks() {
  const Tick change_tick = this->change_tick();

  storages_.tables.check_change_ticks(change_tick);
  storages_.sparse_sets.check_change_ticks(change_tick);
  storages_.resources.check_change_ticks(change_tick);
  storages_.non_send_resources.check_change_ticks(change_tick);
  entities_.check_change_ticks(change_tick);
  check_schedules_change_ticks(*this, change_tick);

  // Runs the global observers of TickCheck, then the full flush.
  trigger(TickCheck{change_tick});

  last_maintenance_tick_ = change_tick;
  return change_tick;
}

void World::clear_all() {
  storages_.tables.clear();
  storages_.sparse_sets.clear_entities();
  for (Archetype& archetype : archetypes_) {
    archetype.clear_entities();
    // Hook bits come from the component infos and stay true; every observer
    // entity is gone, so no observer bit does.
    archetype.set_flags(OBSERVER_FLAGS, false);
  }
  observers_.clear();
  removed_components_.clear();
  entities_.clear();
  storages_.resources.clear();
  // Last: a value owned by another thread panics, once everything else is clear.
  storages_.non_send_resources.clear();
}

}  // namespace kelvra_ecs
