#pragma once

#include "kelvra_ecs/observer/trigger.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kelvra_ecs::testing {

// The lifecycle record shared by the recording hooks and observers below.
inline std::vector<std::string>& journal() {
  static std::vector<std::string> entries;
  return entries;
}

// A table component whose hooks append "<event> <N>=<value>" to the journal,
// the value being what the hook reads from the world for this component
// ("-" when it finds none).
template <int N, StorageType STORAGE = StorageType::Table>
struct Hooked {
  static constexpr StorageType STORAGE_TYPE = STORAGE;
  int value = N;

  static void record(const char* event, DeferredWorld& world, HookContext context) {
    const Hooked* self = world.get<Hooked>(context.entity);
    journal().push_back(self ? fmt::format("{} {}={}", event, N, self->value) : fmt::format("{} {}=-", event, N));
  }
  static void on_add(DeferredWorld world, HookContext context) { record("add", world, context); }
  static void on_insert(DeferredWorld world, HookContext context) { record("insert", world, context); }
  static void on_replace(DeferredWorld world, HookContext context) { record("replace", world, context); }
  static void on_remove(DeferredWorld world, HookContext context) { record("remove", world, context); }
  static void on_despawn(DeferredWorld world, HookContext context) { record("despawn", world, context); }
};

// An observer runner that records "<Event> observer [ids]".
inline void recording_runner(DeferredWorld, Entity, TriggerContext context, void*, void* trigger) {
  static constexpr const char* NAMES[] = {"Add", "Insert", "Replace", "Remove", "Despawn"};
  const auto* components = static_cast<const EntityComponentsTrigger*>(trigger);
  std::string ids;
  for (ComponentId id : components->components) ids += fmt::format("{}{}", ids.empty() ? "" : ",", id.value);
  journal().push_back(fmt::format("{} observer [{}]", NAMES[context.event_key.id.value], ids));
}

// Enters a recording observer of `component` for each lifecycle event into
// the world's tables. Archetypes created afterwards carry the observer flags.
inline void observe_lifecycle(World& world, ComponentId component) {
  for (EventKey key : {ADD, INSERT, REPLACE, REMOVE, DESPAWN}) {
    world.observers().get_observers_mut(key).component_observers[component].global_observers.emplace(
        Entity::from_index(1000), &recording_runner);
  }
}

}  // namespace kelvra_ecs::testing
