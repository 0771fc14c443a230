#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/observer/observer.hpp"
#include "kelvra_ecs/world/command_queue.hpp"

#include <cstddef>
#include <span>

// The dispatch routines that run the observers of one event key. Each adds
// one to the world's trigger counter, then runs observer groups in a fixed
// order (inside a group, in the map's order).
namespace kelvra_ecs {

class DeferredWorld;
class World;

// Around a run of hooks or observers: marks the world's queue as holding
// commands of hooks when the run queued any (World::note_commands_of_hooks).
class CommandsOfHooks {
 public:
  explicit CommandsOfHooks(DeferredWorld world) noexcept;
  ~CommandsOfHooks();
  CommandsOfHooks(const CommandsOfHooks&) = delete;
  CommandsOfHooks& operator=(const CommandsOfHooks&) = delete;

 private:
  World& world_;
  RawCommandQueue queue_;
  std::size_t queued_;
};

// The trigger of the lifecycle events: the components the event is about.
struct EntityComponentsTrigger {
  std::span<const ComponentId> components;
};

// The key's global observers.
void trigger_global_internal(DeferredWorld world, const CachedObservers& observers, void* event, void* trigger,
                             TriggerContext context);
// The key's global observers, then those watching `target`.
void trigger_entity_internal(DeferredWorld world, const CachedObservers& observers, void* event, void* trigger,
                             Entity target, TriggerContext context);
// As trigger_entity_internal, then for each listed component in order: its
// observers on any entity, then its observers on `target`.
void trigger_entity_components_internal(DeferredWorld world, const CachedObservers& observers, void* event,
                                        EntityComponentsTrigger& trigger, Entity target, TriggerContext context);

}  // namespace kelvra_ecs
