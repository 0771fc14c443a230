/*
 * Gives hooks, observers and commands a view of the world through a cell. The lifecycle functions
 * come in two separate paths: the hook path looks up one hook for each listed component, while the
 * observer path looks up the observers cached under an event key and runs them with an event built
 * on the stack. Neither path starts the other, so a caller that needs both must call both, as
 * World::dispatch_spawned does with the hook before the observers.
 */
#include "kelvra_ecs/world/deferred_world.hpp"

#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/observer/trigger.hpp"
#include "kelvra_ecs/world/world.hpp"

namespace kelvra_ecs {

namespace {

enum class HookSlot { Add, Insert, Replace, Remove, Despawn };

ComponentHook hook_in(const ComponentHooks& hooks, HookSlot slot) noexcept {
  switch (slot) {
    case HookSlot::Add:
      return hooks.on_add();
    case HookSlot::Insert:
      return hooks.on_insert();
    case HookSlot::Replace:
      return hooks.on_replace();
    case HookSlot::Remove:
      return hooks.on_remove();
    case HookSlot::Despawn:
      return hooks.on_despawn();
  }
  // Reached only by a value outside the enumerators; the null hook makes run_hooks pass over the
  // component.
  return nullptr;
}

// Hooks run in the order of the component list, one component after the other, and a component
// without a hook in this slot is skipped.
void run_hooks(DeferredWorld world, HookSlot slot, Entity entity, std::span<const ComponentId> components,
               RelationshipHookMode mode) {
  const Components& registry = world.components();
  // Named so that it lives until the loop ends and spans each hook call; an unnamed temporary
  // would be gone before the first hook runs.
  const CommandsOfHooks marked(world);
  for (ComponentId component : components) {
    // Looked up per call: the hook itself only ever queues registrations.
    const ComponentInfo* info = registry.get_info(component);
    // An id the registry has no info for is skipped, and the components after it still get their
    // hooks.
    if (info == nullptr) continue;
    if (const ComponentHook hook = hook_in(info->hooks(), slot)) hook(world, HookContext{entity, component, mode});
  }
}

}  // namespace

std::optional<EntityRef> DeferredWorld::get_entity(Entity entity) const noexcept {
  const std::optional<UnsafeEntityCell> cell = cell_.get_entity(entity);
  if (!cell) return std::nullopt;
  return EntityRef(*cell);
}

std::optional<EntityMut> DeferredWorld::get_entity_mut(Entity entity) noexcept {
  const std::optional<UnsafeEntityCell> cell = cell_.get_entity(entity);
  if (!cell) return std::nullopt;
  return EntityMut(*cell);
}

Commands DeferredWorld::commands() const noexcept {
  return Commands(cell_.command_queue(), cell_.entities());
}

// Null stands for a type without a valid resource id as well as for a resource that holds no value
// now. With mark_changed the current tick is written before the pointer is returned, so the
// resource counts as changed even if the caller then writes nothing.
void* DeferredWorld::get_resource_by_type(TypeId type, bool mark_changed) const noexcept {
  const std::optional<ComponentId> id = cell_.components().get_valid_resource_id(type);
  if (!id) return nullptr;
  const std::optional<ValueWithTicks> value = cell_.get_resource_by_id(*id);
  if (!value) return nullptr;
  if (mark_changed) *value->changed = cell_.change_tick();
  return value->value;
}

void DeferredWorld::trigger_on_add(Entity entity, std::span<const ComponentId> components) {
  run_hooks(*this, HookSlot::Add, entity, components, RelationshipHookMode::Run);
}

// The caller chooses the mode for insert and replace; add, remove and despawn pass Run.
void DeferredWorld::trigger_on_insert(Entity entity, std::span<const ComponentId> components,
                                      RelationshipHookMode mode) {
  run_hooks(*this, HookSlot::Insert, entity, components, mode);
}

void DeferredWorld::trigger_on_replace(Entity entity, std::span<const ComponentId> components,
                                       RelationshipHookMode mode) {
  run_hooks(*this, HookSlot::Replace, entity, components, mode);
}

void DeferredWorld::trigger_on_remove(Entity entity, std::span<const ComponentId> components) {
  run_hooks(*this, HookSlot::Remove, entity, components, RelationshipHookMode::Run);
}

void DeferredWorld::trigger_on_despawn(Entity entity, std::span<const ComponentId> components) {
  run_hooks(*this, HookSlot::Despawn, entity, components, RelationshipHookMode::Run);
}

void DeferredWorld::trigger_lifecycle_observers(EventKey key, Entity entity,
                                                std::span<const ComponentId> components) {
  const CachedObservers* observers = cell_.observers().try_get_observers(key);
  if (observers == nullptr) return;
  EntityComponentsTrigger trigger{components};
  const TriggerContext context{key};
  // Takes the event by value, so each case below gets its own typed local. Observers receive its
  // address, which is valid only until this call returns.
  auto run = [&](auto event) {
    trigger_entity_components_internal(*this, *observers, &event, trigger, entity, context);
  };
  // The numbers must match the ids of the lifecycle keys. A key with id 3 builds Remove{entity};
  // one with id 5 returns without running anything, even when observers are cached for it.
  switch (key.id.value) {
    case 0:
      return run(Add{entity});
    case 1:
      return run(Insert{entity});
    case 2:
      return run(Replace{entity});
    case 3:
      return run(Remove{entity});
    case 4:
      return run(Despawn{entity});
    default:
      return;
  }
}

// The event is untyped here, so the caller must pass one of the type that belongs to the key.
void DeferredWorld::trigger_global(EventKey key, void* event) {
  const CachedObservers* observers = cell_.observers().try_get_observers(key);
  if (observers == nullptr) return;
  trigger_global_internal(*this, *observers, event, nullptr, TriggerContext{key});
}

void DeferredWorld::trigger_entity(EventKey key, Entity target, void* event) {
  const CachedObservers* observers = cell_.observers().try_get_observers(key);
  if (observers == nullptr) return;
  trigger_entity_internal(*this, *observers, event, nullptr, target, TriggerContext{key});
}

}  // namespace kelvra_ecs
