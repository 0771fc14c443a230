#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"

#include <platform/base/hash.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace kelvra_ecs {

class DeferredWorld;

// What an observer runner is told about the dispatch it runs in.
struct TriggerContext {
  EventKey event_key;
};

// Runs one observer: the world, the observer entity, the trigger context, the
// event value and the trigger value (both untyped and mutable).
using ObserverRunner = void (*)(DeferredWorld world, Entity observer, TriggerContext context, void* event,
                                void* trigger);

// What an observer watches: events, components (none: any component) and
// entities (none: every entity).
struct ObserverDescriptor {
  std::vector<EventKey> events;
  std::vector<ComponentId> components;
  std::vector<Entity> entities;
};

// Observer entity → runner.
using ObserverMap = EntityHashMap<ObserverRunner>;

// The observers of one event key and one component.
struct CachedComponentObservers {
  // Observers of this component on any entity.
  ObserverMap global_observers;
  // Watched entity → observers of this component on that entity.
  EntityHashMap<ObserverMap> entity_observers;
};

// The observers of one event key.
struct CachedObservers {
  // Observers that watch neither components nor entities.
  ObserverMap global_observers;
  platform::base::HashMap<ComponentId, CachedComponentObservers> component_observers;
  // Watched entity → observers that watch that entity but no component.
  EntityHashMap<ObserverMap> entity_observers;
};

// The world's central observer tables: fixed slots for the five lifecycle
// event keys, a map for every other event key.
class Observers {
 public:
  // The slot of a lifecycle key (always present), else the map entry if any.
  [[nodiscard]] const CachedObservers* try_get_observers(EventKey key) const noexcept;
  // The slot of a lifecycle key, else the map entry, created empty if absent.
  [[nodiscard]] CachedObservers& get_observers_mut(EventKey key);

  // Adds to `flags` the observer bit of every lifecycle event whose component
  // observers have an entry for `component`.
  void update_archetype_flags(ComponentId component, std::uint32_t& flags) const noexcept;

  // Forgets every observer of every event key.
  void clear() noexcept;

 private:
  static constexpr std::size_t LIFECYCLE_EVENTS = 5;
  std::array<CachedObservers, LIFECYCLE_EVENTS> lifecycle_;
  platform::base::HashMap<EventKey, CachedObservers> cache_;
};

}  // namespace kelvra_ecs
