/*
 * Runs the observers of a triggered event, from the widest scope to the narrowest: global ones,
 * then those watching the target entity, then those tied to a component. Each entry point first
 * bumps the world's trigger counter, then puts a CommandsOfHooks in place, then calls the runners.
 * The event and trigger reach the runners as untyped pointers.
 */
#include "kelvra_ecs/observer/trigger.hpp"

#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/world/world.hpp"

namespace kelvra_ecs {

namespace {

void run_group(DeferredWorld world, const ObserverMap& group, void* event, void* trigger, TriggerContext context) {
  for (const auto& [observer, runner] : group) runner(world, observer, context, event, trigger);
}

void run_entity_groups(DeferredWorld world, const CachedObservers& observers, void* event, void* trigger,
                       Entity target, TriggerContext context) {
  run_group(world, observers.global_observers, event, trigger, context);
  if (auto found = observers.entity_observers.find(target); found != observers.entity_observers.end())
    run_group(world, found->second, event, trigger, context);
}

void count_trigger(DeferredWorld world) { world.as_unsafe_world_cell().world_mut().increment_trigger_counter(); }

}  // namespace

// Each initializer uses the one before it, so the header must declare world_, queue_ and queued_
// in this order.
CommandsOfHooks::CommandsOfHooks(DeferredWorld world) noexcept
    : world_(world.as_unsafe_world_cell().world_mut()),
      queue_(world_.command_queue()),
      queued_(queue_.byte_len()) {}

CommandsOfHooks::~CommandsOfHooks() {
  // A changed byte length means commands were queued during this object's lifetime.
  if (queue_.byte_len() != queued_) [[unlikely]] world_.note_commands_of_hooks();
}

void trigger_global_internal(DeferredWorld world, const CachedObservers& observers, void* event, void* trigger,
                             TriggerContext context) {
  count_trigger(world);
  // Needs a name: an unnamed temporary would be destroyed before the observers run and would miss
  // their commands.
  const CommandsOfHooks marked(world);
  run_group(world, observers.global_observers, event, trigger, context);
}

void trigger_entity_internal(DeferredWorld world, const CachedObservers& observers, void* event, void* trigger,
                             Entity target, TriggerContext context) {
  count_trigger(world);
  const CommandsOfHooks marked(world);
  run_entity_groups(world, observers, event, trigger, target, context);
}

void trigger_entity_components_internal(DeferredWorld world, const CachedObservers& observers, void* event,
                                        EntityComponentsTrigger& trigger, Entity target, TriggerContext context) {
  count_trigger(world);
  const CommandsOfHooks marked(world);
  run_entity_groups(world, observers, event, &trigger, target, context);
  // A component listed twice runs its observers twice.
  for (ComponentId component : trigger.components) {
    auto found = observers.component_observers.find(component);
    if (found == observers.component_observers.end()) continue;
    run_group(world, found->second.global_observers, event, &trigger, context);
    if (auto watched = found->second.entity_observers.find(target); watched != found->second.entity_observers.end())
      run_group(world, watched->second, event, &trigger, context);
  }
}

}  // namespace kelvra_ecs
