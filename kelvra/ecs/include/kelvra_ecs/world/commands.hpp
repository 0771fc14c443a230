#pragma once

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/world/command_queue.hpp"
#include "kelvra_ecs/entity/entities.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/entity/entity_ref.hpp"
#include "kelvra_ecs/error.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "kelvra_ecs/world/world_error.hpp"

#include <concepts>
#include <platform/base/expected.hpp>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Deferred changes to a world: Commands records them in a command queue, and
// they take effect when the queue is applied with exclusive world access.
// Entity ids for spawned entities are reserved at once, so callers can refer
// to an entity before it exists.
namespace kelvra_ecs {

namespace command_detail {

template <class R>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<platform::base::Expected<T, E>> : std::true_type {};

// What a command returns: nothing, or an expected whose error becomes a
// KelvraError.
template <class R>
concept CommandResult = std::is_void_v<R> || IsExpected<R>::value;

// How a failed command is reported.
enum class Handling : std::uint8_t {
  Default,  // the world's DefaultErrorHandler resource, else the panic handler
  Handler,  // the handler stored with the command
  Ignore,   // dropped without a report
};

// The handler in force for `world`: its DefaultErrorHandler resource's, or
// the panic handler when it holds none.
[[nodiscard]] ErrorHandler resolve_default_error_handler(const World& world) noexcept;

// Reports a failed command, whose type displays as `name`, to `handler`.
void report_command_error(KelvraError error, ErrorHandler handler);

template <Handling H>
struct HandlerSlot {};
template <>
struct HandlerSlot<Handling::Handler> {
  ErrorHandler handler;
};

template <Handling H, class E>
void fail(World& world, [[maybe_unused]] const HandlerSlot<H>& slot, E&& error) {
  if constexpr (H == Handling::Ignore) {
    return;
  } else if constexpr (H == Handling::Handler) {
    report_command_error(KelvraError(std::forward<E>(error)), slot.handler);
  } else {
    report_command_error(KelvraError(std::forward<E>(error)), resolve_default_error_handler(world));
  }
}

template <Handling H, class R>
void handle_result(World& world, const HandlerSlot<H>& slot, R&& result) {
  if constexpr (IsExpected<std::remove_cvref_t<R>>::value) {
    if (!result) fail<H>(world, slot, std::move(result).error());
  }
}

// A world command with its error handling.
template <Handling H, class C>
struct HandledCommand {
  C command;
  [[no_unique_address]] HandlerSlot<H> slot;

  void operator()(World& world) && {
    using R = std::invoke_result_t<C, World&>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::move(command), world);
    } else {
      handle_result<H>(world, slot, std::invoke(std::move(command), world));
    }
  }
};

// An entity command bound to its entity, with its error handling. When run it
// finds the entity (its row exists, the generation matches and the row is
// placed) and applies the command to a handle of it; a missing entity fails
// with EntityMutableFetchError.
template <Handling H, class C>
struct HandledEntityCommand {
  Entity entity;
  C command;
  [[no_unique_address]] HandlerSlot<H> slot;

  void operator()(World& world) && {
    const std::optional<EntityPlacement> location = world.entities().get(entity);
    if (!location) {
      fail<H>(world, slot, EntityMutableFetchError::entity_does_not_exist(entity));
      return;
    }
    EntityWorldMut handle(world, entity, location);
    using R = std::invoke_result_t<C, EntityWorldMut&>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::move(command), handle);
    } else {
      handle_result<H>(world, slot, std::invoke(std::move(command), handle));
    }
  }
};

}  // namespace command_detail

// A world command: a movable callable invoked once with World&, returning
// nothing or an Expected whose error converts to KelvraError.
template <class C>
concept Command = std::move_constructible<std::remove_cvref_t<C>> &&
                  std::is_invocable_v<std::remove_cvref_t<C>, World&> &&
                  command_detail::CommandResult<std::invoke_result_t<std::remove_cvref_t<C>, World&>>;

// An entity command: the same, invoked with the entity's EntityWorldMut&.
template <class C>
concept EntityCommand = std::move_constructible<std::remove_cvref_t<C>> &&
                        std::is_invocable_v<std::remove_cvref_t<C>, EntityWorldMut&> &&
                        command_detail::CommandResult<std::invoke_result_t<std::remove_cvref_t<C>, EntityWorldMut&>>;

// The commands that act on one entity.
namespace entity_command {

template <Bundle B>
[[nodiscard]] auto insert(B&& bundle, InsertPolicy policy) {
  return [value = std::remove_cvref_t<B>(std::forward<B>(bundle)), policy](EntityWorldMut& entity) mutable {
    if constexpr (bundle_detail::Holds<Observer, std::remove_cvref_t<B>>::value) {
      // An insert of an Observer throws with the world as it was, which the
      // world's own queue is told of.
      World& world = entity.world();
      try {
        entity.insert_with_caller(std::move(value), policy, RelationshipHookMode::Run);
      } catch (...) {
        world.note_command_failed_whole();
        throw;
      }
    } else {
      entity.insert_with_caller(std::move(value), policy, RelationshipHookMode::Run);
    }
  };
}

// Under KeepExisting, nothing when the entity already has T; otherwise the
// value `make()` returns is inserted under the policy.
template <ComponentType T, class F>
  requires std::is_invocable_r_v<T, F&>
[[nodiscard]] auto insert_with(F make, InsertPolicy policy) {
  return [make = std::move(make), policy](EntityWorldMut& entity) mutable {
    if (policy == InsertPolicy::KeepExisting && entity.contains<T>()) return;
    entity.insert_with_caller(T(std::invoke(make)), policy, RelationshipHookMode::Run);
  };
}

// Removes the components of B the entity has; nothing when it has none.
template <Bundle B>
[[nodiscard]] auto remove() {
  return [](EntityWorldMut& entity) { entity.remove<B>(); };
}

// Removes every component except those B contributes.
template <Bundle B>
[[nodiscard]] auto retain() {
  return [](EntityWorldMut& entity) { entity.retain<B>(); };
}

[[nodiscard]] inline auto despawn() {
  return [](EntityWorldMut& entity) { entity.despawn(); };
}

}  // namespace entity_command

// The commands that act on the world.
namespace command {

template <class R>
[[nodiscard]] auto insert_resource(R&& resource) {
  return [value = std::remove_cvref_t<R>(std::forward<R>(resource))](World& world) mutable {
    world.insert_resource(std::move(value));
  };
}

template <class R>
[[nodiscard]] auto init_resource() {
  return [](World& world) { world.init_resource<R>(); };
}

template <class R>
[[nodiscard]] auto remove_resource() {
  return [](World& world) { world.remove_resource<R>(); };
}

// Runs the global observers of the event's type.
template <class E>
[[nodiscard]] auto trigger(E&& event) {
  return [value = std::remove_cvref_t<E>(std::forward<E>(event))](World& world) mutable {
    world.trigger(std::move(value));
  };
}

// Inserts each bundle into its entity, in list order, under the policy. The
// entities that do not exist are collected, their bundles dropped, and
// reported together as TryInsertBatchError.
template <Bundle B>
[[nodiscard]] auto insert_batch(std::vector<std::pair<Entity, B>> batch, InsertPolicy policy) {
  return [batch = std::move(batch), policy](World& world) mutable -> platform::base::Expected<void, TryInsertBatchError> {
    world.flush();
    world.register_bundle_info<B>();
    std::vector<Entity> missing;
    for (auto& [entity, value] : batch) {
      platform::base::Expected<EntityWorldMut, EntityMutableFetchError> found = world.get_entity_mut(entity);
      if (!found) {
        missing.push_back(entity);
        continue;
      }
      // Commands queued by hooks and observers run after the whole batch,
      // when this command's own flush applies them.
      found->insert_values(value, policy, RelationshipHookMode::Run, /*flush=*/false);
    }
    if (missing.empty()) return {};
    return platform::base::Unexpected(TryInsertBatchError{DebugName::type_name(), std::move(missing)});
  };
}

}  // namespace command

class EntityCommands;

// The deferred writer of systems, hooks and observers. It queues commands on
// a command queue (a system's own CommandQueue, or the world's queue when made
// from a deferred world) and reserves entity ids from the world's allocator,
// which is safe from several threads at once. Nothing here touches the world.
class Commands {
 public:
  // Commands over an owned queue; `entities` is the allocator of the world the
  // queue will be applied to.
  Commands(CommandQueue& queue, const Entities& entities) noexcept : queue_(queue.raw()), entities_(&entities) {}
  // Commands over a shared queue view, such as the world's own.
  Commands(RawCommandQueue queue, const Entities& entities) noexcept : queue_(queue), entities_(&entities) {}
  // Commands over the world's own queue, applied at the world's next flush.
  [[nodiscard]] static Commands for_world(World& world) noexcept {
    return Commands(world.command_queue(), world.entities());
  }

  // Another Commands writing to the same queue.
  [[nodiscard]] Commands reborrow() const noexcept { return *this; }
  [[nodiscard]] const Entities& entities() const noexcept { return *entities_; }

  // Pushes an already wrapped command.
  template <class F>
  void queue_internal(F&& command) {
    queue_.push(std::forward<F>(command));
  }
  // Queues a world command; a failure goes to the world's default handler.
  template <Command C>
  void queue(C&& command) {
    using D = std::remove_cvref_t<C>;
    queue_internal(command_detail::HandledCommand<command_detail::Handling::Default, D>{std::forward<C>(command), {}});
  }
  // The same with the given handler.
  template <Command C>
  void queue_handled(C&& command, ErrorHandler handler) {
    using D = std::remove_cvref_t<C>;
    queue_internal(
        command_detail::HandledCommand<command_detail::Handling::Handler, D>{std::forward<C>(command), {handler}});
  }
  // The same, dropping a failure without a report.
  template <Command C>
  void queue_silenced(C&& command) {
    using D = std::remove_cvref_t<C>;
    queue_internal(command_detail::HandledCommand<command_detail::Handling::Ignore, D>{std::forward<C>(command), {}});
  }

  // Reserves an id that becomes an empty entity at the next entity flush, and
  // queues the command that records its spawn tick. Aborts only when the
  // allocator runs out of ids.
  EntityCommands spawn_empty();
  // Reserves an id and queues one command that records the spawn tick and
  // inserts the bundle.
  template <Bundle B>
  EntityCommands spawn(B&& bundle);

  // Commands for an entity that may exist now or later; every command checks
  // the entity when it runs. Aborts with "Entity {} {}" when the allocator
  // does not know the id.
  [[nodiscard]] EntityCommands entity(Entity entity);
  [[nodiscard]] platform::base::Expected<EntityCommands, EntityDoesNotExistError> get_entity(Entity entity);

  template <class R>
  void insert_resource(R&& resource) {
    queue(command::insert_resource(std::forward<R>(resource)));
  }
  template <class R>
  void init_resource() {
    queue(command::init_resource<R>());
  }
  template <class R>
  void remove_resource() {
    queue(command::remove_resource<R>());
  }
  template <class E>
  void trigger(E&& event) {
    queue(command::trigger(std::forward<E>(event)));
  }
  // Inserts each bundle into its entity; missing entities fail the command as
  // one TryInsertBatchError (default handler).
  template <Bundle B>
  void insert_batch(std::vector<std::pair<Entity, B>> batch) {
    queue(command::insert_batch<B>(std::move(batch), InsertPolicy::ReplaceExisting));
  }
  template <Bundle B>
  void insert_batch_if_new(std::vector<std::pair<Entity, B>> batch) {
    queue(command::insert_batch<B>(std::move(batch), InsertPolicy::KeepExisting));
  }
  // The same, dropping the failure.
  template <Bundle B>
  void try_insert_batch(std::vector<std::pair<Entity, B>> batch) {
    queue_silenced(command::insert_batch<B>(std::move(batch), InsertPolicy::ReplaceExisting));
  }
  // Appends every command of `other` to this queue, leaving `other` empty.
  void append(CommandQueue& other) { queue_.append(other); }

 private:
  RawCommandQueue queue_;
  const Entities* entities_;
};

template <ComponentType T>
class EntityEntryCommands;

// Commands for one entity, sharing the queue of the Commands that made them.
class EntityCommands {
 public:
  EntityCommands(Entity entity, Commands commands) noexcept : entity_(entity), commands_(commands) {}

  [[nodiscard]] Entity id() const noexcept { return entity_; }
  [[nodiscard]] Commands& commands() noexcept { return commands_; }
  [[nodiscard]] EntityCommands reborrow() const noexcept { return *this; }

  // Queues an entity command; a failure (the entity is gone, or the command
  // failed) goes to the world's default handler.
  template <EntityCommand C>
  EntityCommands& queue(C&& command) {
    using D = std::remove_cvref_t<C>;
    commands_.queue_internal(command_detail::HandledEntityCommand<command_detail::Handling::Default, D>{
        entity_, std::forward<C>(command), {}});
    return *this;
  }
  // The same with the given handler.
  template <EntityCommand C>
  EntityCommands& queue_handled(C&& command, ErrorHandler handler) {
    using D = std::remove_cvref_t<C>;
    commands_.queue_internal(command_detail::HandledEntityCommand<command_detail::Handling::Handler, D>{
        entity_, std::forward<C>(command), {handler}});
    return *this;
  }
  // The same, dropping a failure without a report.
  template <EntityCommand C>
  EntityCommands& queue_silenced(C&& command) {
    using D = std::remove_cvref_t<C>;
    commands_.queue_internal(command_detail::HandledEntityCommand<command_detail::Handling::Ignore, D>{
        entity_, std::forward<C>(command), {}});
    return *this;
  }

  // Inserts the bundle, replacing components the entity has.
  template <Bundle B>
  EntityCommands& insert(B&& bundle) {
    return queue(entity_command::insert(std::forward<B>(bundle), InsertPolicy::ReplaceExisting));
  }
  // Inserts the bundle, keeping components the entity has.
  template <Bundle B>
  EntityCommands& insert_if_new(B&& bundle) {
    return queue(entity_command::insert(std::forward<B>(bundle), InsertPolicy::KeepExisting));
  }
  // Inserts the bundle when `condition` holds now.
  template <Bundle B>
  EntityCommands& insert_if(B&& bundle, bool condition) {
    if (condition) insert(std::forward<B>(bundle));
    return *this;
  }
  // Inserts, dropping the failure when the entity is gone.
  template <Bundle B>
  EntityCommands& try_insert(B&& bundle) {
    return queue_silenced(entity_command::insert(std::forward<B>(bundle), InsertPolicy::ReplaceExisting));
  }
  template <Bundle B>
  EntityCommands& try_insert_if_new(B&& bundle) {
    return queue_silenced(entity_command::insert(std::forward<B>(bundle), InsertPolicy::KeepExisting));
  }

  // Removes B's components; a missing entity is logged as a warning.
  template <Bundle B>
  EntityCommands& remove() {
    return queue_handled(entity_command::remove<B>(), &error::handler::warn);
  }
  // Removes B's components; a missing entity is ignored.
  template <Bundle B>
  EntityCommands& try_remove() {
    return queue_silenced(entity_command::remove<B>());
  }
  // Removes every component except those B contributes; a missing entity is
  // logged as a warning.
  template <Bundle B>
  EntityCommands& retain() {
    return queue_handled(entity_command::retain<B>(), &error::handler::warn);
  }

  // Despawns the entity; a missing entity is logged as a warning.
  void despawn() { queue_handled(entity_command::despawn(), &error::handler::warn); }
  // Attaches an observer of `system` watching this entity (observer_component.hpp).
  template <class S>
  EntityCommands& observe(S&& system);
  // Despawns the entity; a missing entity is ignored.
  void try_despawn() { queue_silenced(entity_command::despawn()); }

  // Relationships, applied through the EntityWorldMut forms when the queue
  // runs (templates in relationship.hpp, parent-child forms in hierarchy.hpp).
  EntityCommands& add_child(Entity child) {
    return queue([child](EntityWorldMut& entity) { entity.add_child(child); });
  }
  EntityCommands& add_children(std::vector<Entity> children) {
    return queue([children = std::move(children)](EntityWorldMut& entity) {
      entity.add_children(std::span<const Entity>(children));
    });
  }
  template <class R>
  EntityCommands& add_related(std::vector<Entity> related);
  // Calls `spawn_children(ChildSpawnerCommands&)` now; its spawns are queued
  // on these commands, each holding ChildOf naming this entity.
  template <class F>
  EntityCommands& with_children(F&& spawn_children);
  template <class R, class F>
  EntityCommands& with_related(F&& spawn_related);
  // Despawns every entity in this entity's T list when applied; a missing
  // entity is logged as a warning.
  template <class T>
  EntityCommands& despawn_related();
  EntityCommands& despawn_children();

  // Commands that act depending on whether the entity has T.
  template <ComponentType T>
  [[nodiscard]] EntityEntryCommands<T> entry() noexcept {
    return EntityEntryCommands<T>(*this);
  }

 private:
  Entity entity_;
  Commands commands_;
};

// Commands for one entity that depend on whether it has component T.
template <ComponentType T>
class EntityEntryCommands {
 public:
  explicit EntityEntryCommands(EntityCommands commands) noexcept : commands_(commands) {}

  // When the entity has T, calls `f` with a Mut<T> (the value is marked
  // changed at the world's change tick); otherwise nothing.
  template <class F>
    requires std::is_invocable_v<F&, Mut<T>>
  EntityEntryCommands& and_modify(F f) {
    commands_.queue([f = std::move(f)](EntityWorldMut& entity) mutable {
      if (std::optional<Mut<T>> value = entity.into_mut<T>()) std::invoke(f, std::move(*value));
    });
    return *this;
  }
  // Inserts `value` when the entity lacks T.
  EntityEntryCommands& or_insert(T value) {
    commands_.insert_if_new(std::move(value));
    return *this;
  }
  // Inserts `value` when the entity lacks T, dropping the failure when it is gone.
  EntityEntryCommands& or_try_insert(T value) {
    commands_.try_insert_if_new(std::move(value));
    return *this;
  }
  // Inserts the value `make()` returns when the entity lacks T; `make` runs
  // only then.
  template <class F>
    requires std::is_invocable_r_v<T, F&>
  EntityEntryCommands& or_insert_with(F make) {
    commands_.queue(entity_command::insert_with<T>(std::move(make), InsertPolicy::KeepExisting));
    return *this;
  }
  EntityEntryCommands& or_default()
    requires std::default_initializable<T>
  {
    return or_insert_with([] { return T{}; });
  }
  [[nodiscard]] EntityCommands entity() const noexcept { return commands_; }

 private:
  EntityCommands commands_;
};

template <Bundle B>
EntityCommands Commands::spawn(B&& bundle) {
  const Entity entity = entities_->reserve_entity();
  EntityCommands spawned(entity, *this);
  spawned.queue([value = std::remove_cvref_t<B>(std::forward<B>(bundle))](EntityWorldMut& handle) mutable {
    World& world = handle.world();
    world.entities().set_spawned_or_despawned(handle.id().row, world.change_tick());
    handle.update_location();
    handle.insert_with_caller(std::move(value), InsertPolicy::ReplaceExisting, RelationshipHookMode::Run);
  });
  return spawned;
}

}  // namespace kelvra_ecs
