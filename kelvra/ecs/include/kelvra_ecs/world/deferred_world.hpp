#pragma once

#include "kelvra_ecs/world/command_queue.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/entity/entity_ref.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"

#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace kelvra_ecs {

class World;
class Commands;

// The view of a world that hooks and observers receive while a structural
// change (or a command) holds the world exclusively. It reads and changes
// values and resources; structural changes are only requested as commands,
// which run at the next flush of the world.
class DeferredWorld {
 public:
  explicit DeferredWorld(World& world) noexcept : cell_(world) {}
  explicit DeferredWorld(UnsafeWorldCell cell) noexcept : cell_(cell) {}

  [[nodiscard]] UnsafeWorldCell as_unsafe_world_cell() const noexcept { return cell_; }
  [[nodiscard]] WorldId id() const noexcept { return cell_.id(); }
  [[nodiscard]] Tick change_tick() const noexcept { return cell_.change_tick(); }
  [[nodiscard]] Tick last_change_tick() const noexcept { return cell_.last_change_tick(); }
  [[nodiscard]] const Entities& entities() const noexcept { return cell_.entities(); }
  [[nodiscard]] const Components& components() const noexcept { return cell_.components(); }
  [[nodiscard]] const Archetypes& archetypes() const noexcept { return cell_.archetypes(); }

  // A component of any entity; null when the entity is missing or lacks it.
  template <ComponentType T>
  [[nodiscard]] const T* get(Entity entity) const noexcept {
    auto found = get_entity(entity);
    return found ? found->get<T>() : nullptr;
  }
  // Marks the value changed at the world's change tick when it returns one.
  template <ComponentType T>
  [[nodiscard]] T* get_mut(Entity entity) noexcept {
    auto found = get_entity_mut(entity);
    return found ? found->get_mut<T>() : nullptr;
  }
  [[nodiscard]] std::optional<EntityRef> get_entity(Entity entity) const noexcept;
  [[nodiscard]] std::optional<EntityMut> get_entity_mut(Entity entity) noexcept;

  // Resources; mutable access marks the value changed.
  template <class R>
  [[nodiscard]] const R* get_resource() const noexcept {
    return static_cast<const R*>(get_resource_by_type(type_id<R>(), false));
  }
  template <class R>
  [[nodiscard]] R* get_resource_mut() noexcept {
    return static_cast<R*>(get_resource_by_type(type_id<R>(), true));
  }
  template <class R>
  [[nodiscard]] bool contains_resource() const noexcept {
    return get_resource<R>() != nullptr;
  }
  [[nodiscard]] void* get_resource_by_type(TypeId type, bool mark_changed) const noexcept;

  // Queues a command, a callable taking World&, on the world's queue.
  template <class F>
  void queue_command(F&& command) {
    cell_.command_queue().push(std::forward<F>(command));
  }
  [[nodiscard]] RawCommandQueue command_queue() const noexcept { return cell_.command_queue(); }
  // Commands over the world's own queue (include commands.hpp to use them).
  [[nodiscard]] Commands commands() const noexcept;

  // Lifecycle hooks of the listed components (each that has one, in order).
  // Callers test the archetype's hook flag first.
  void trigger_on_add(Entity entity, std::span<const ComponentId> components);
  void trigger_on_insert(Entity entity, std::span<const ComponentId> components, RelationshipHookMode mode);
  void trigger_on_replace(Entity entity, std::span<const ComponentId> components, RelationshipHookMode mode);
  void trigger_on_remove(Entity entity, std::span<const ComponentId> components);
  void trigger_on_despawn(Entity entity, std::span<const ComponentId> components);

  // Runs the observers of lifecycle event `key` for `entity` and the listed
  // components. Callers test the archetype's observer flag first.
  void trigger_lifecycle_observers(EventKey key, Entity entity, std::span<const ComponentId> components);
  // Runs the global observers of event `key` with `event`; nothing (not even
  // the trigger count) when nobody observes the key.
  void trigger_global(EventKey key, void* event);
  // Runs the global observers of event `key`, then those watching `target`;
  // nothing when nobody observes the key.
  void trigger_entity(EventKey key, Entity target, void* event);

 private:
  UnsafeWorldCell cell_;
};

}  // namespace kelvra_ecs
