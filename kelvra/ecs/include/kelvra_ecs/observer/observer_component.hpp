#pragma once

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "kelvra_ecs/error.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/observer/observer.hpp"
#include "kelvra_ecs/observer/on.hpp"
#include "kelvra_ecs/system/system.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Observers: entities holding an `Observer` component, whose system runs at
// once whenever an event it watches is triggered.
//
//   world.add_observer([](On<Add, Health> added, Commands commands) { ... });
//   world.entity_mut(door).observe([](On<Opened> opened) { ... });
namespace kelvra_ecs {

// Called from the Observer's on_add hook; queues the observer's registration.
using ObserverRegisterHook = void (*)(DeferredWorld world, HookContext context);
// Registers the observer's event key and watched components ahead of its
// spawn, appending the components to `components`; returns the key.
using ObserverPrepareHook = EventKey (*)(World& world, std::vector<ComponentId>& components);

// Sparse-set component of an observer entity. It requires Internal, so
// observer entities are hidden from default queries.
class Observer {
 public:
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  static void register_required_components(RequiredComponentsRegistrar& registrar) {
    registrar.require<Internal>();
  }
  static void on_add(DeferredWorld world, HookContext context);
  static void on_remove(DeferredWorld world, HookContext context);

  // An observer running `system`, whose first parameter is `On<E, B>`: it
  // watches event E, for the components of bundle B when B names any. An
  // exclusive system does not compile.
  template <class S>
  [[nodiscard]] static Observer new_observer(S system);

  // Watches `entity` as well (before the observer is spawned).
  Observer&& with_entity(Entity entity) && {
    descriptor.entities.push_back(entity);
    return std::move(*this);
  }
  // The handler for this observer's failed parameter validations.
  Observer&& with_error_handler(ErrorHandler handler) && {
    error_handler = handler;
    return std::move(*this);
  }

  std::unique_ptr<SystemBase> system;
  ObserverDescriptor descriptor;
  ObserverRegisterHook register_hook = nullptr;
  ObserverPrepareHook prepare_hook = nullptr;
  ObserverRunner runner = nullptr;
  std::optional<ErrorHandler> error_handler;
  // The world's trigger counter when the observer last ran.
  std::uint32_t last_trigger_id = 0;
  // How many of the watched entities have been despawned.
  std::uint32_t despawned_watched_entities = 0;
};

// Sparse-set component of a watched entity: the observers watching it. When
// it goes (normally with its entity), each observer counts the loss and is
// despawned once all its watched entities are gone.
struct ObservedBy {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  static void on_remove(DeferredWorld world, HookContext context);
  // A clone of a watched entity is not watched.
  static ComponentCloneBehavior clone_behavior() { return ComponentCloneBehavior::ignore(); }

  std::vector<Entity> observers;
};

namespace observer_detail {

// Runs the error handler in force for an observer whose parameters failed.
void report_failed_validation(DeferredWorld world, const Observer& observer, SystemParamValidationError error);
// The entry of the registration command: applies the key and ids already
// registered for the observer's types, initialises its system and registers it.
void complete_registration(World& world, Entity entity, EventKey key, std::vector<ComponentId> components);

template <class S>
using OnOf = std::tuple_element_t<0, typename S::Params>;

// The runner of observer systems of type S: runs once per dispatch, validates,
// runs with the event and queues the system's commands to the world.
template <class S>
void standard_runner(DeferredWorld world, Entity observer_entity, TriggerContext context, void* event, void* trigger) {
  const std::uint32_t counter = world.as_unsafe_world_cell().world().trigger_counter();
  const Observer* observed = world.get<Observer>(observer_entity);
  if (observed == nullptr || observed->last_trigger_id == counter) return;
  // An Observer inserted over this one holds another system type; its own
  // runner is not registered, so it never runs through this one.
  if (observed->runner != &standard_runner<S>) return;
  Observer& observer = *world.get_mut<Observer>(observer_entity);
  observer.last_trigger_id = counter;
  S& system = static_cast<S&>(*observer.system);
  const UnsafeWorldCell cell = world.as_unsafe_world_cell();
  if (ValidationResult valid = system.validate_param_unsafe(cell); !valid) {
    if (!valid.error().skipped) report_failed_validation(world, observer, std::move(valid).error());
    return;
  }
  ObserverInput& input = system.template param_state<0>();
  input = ObserverInput{event, trigger, context, observer_entity};
  struct Clear {
    ObserverInput& input;
    ~Clear() { input = ObserverInput{}; }
  } clear{input};
  (void)system.run_unsafe(cell);
  system.queue_deferred(world);
}

template <class E, class B>
EventKey prepare_hook(World& world, std::vector<ComponentId>& components) {
  const EventKey key = world.register_event_key<E>();
  ComponentsRegistrator registrator = world.components_registrator();
  bundle_detail::component_ids<B>(registrator, components);
  return key;
}

template <class E, class B>
void register_hook(DeferredWorld world, HookContext context) {
  const Entity entity = context.entity;
  world.queue_command([entity](World& w) {
    const EventKey key = w.register_event_key<E>();
    std::vector<ComponentId> components;
    ComponentsRegistrator registrator = w.components_registrator();
    bundle_detail::component_ids<B>(registrator, components);
    complete_registration(w, entity, key, std::move(components));
  });
}

template <class S>
auto as_system(S&& system) {
  using D = std::decay_t<S>;
  if constexpr (std::is_base_of_v<SystemBase, D>) {
    return D(std::forward<S>(system));
  } else {
    return into_system(std::forward<S>(system));
  }
}

// The On parameter of the observer system that `as_system` makes of S.
template <class S>
using OnOfInput = OnOf<std::remove_cvref_t<decltype(as_system(std::declval<S>()))>>;

// Spawns `observer` of an `On` parameter `OnParam`, registered whole before
// the spawn: an allocation failure before any hook or observer ran throws
// with the world and its observers as they were.
template <class OnParam>
[[gnu::always_inline]] inline EntityWorldMut spawn_registered(World& world, Observer&& observer) {
  std::vector<ComponentId> components;
  const EventKey key = prepare_hook<typename OnParam::Event, typename OnParam::Watched>(world, components);
  return world.spawn_prepared_observer(std::move(observer), key, std::move(components));
}

}  // namespace observer_detail

template <class S>
Observer Observer::new_observer(S system) {
  static_assert(requires { typename S::Params; },
                "an observer runs a function system: exclusive systems may not be used as observers; instead of "
                "World&, use either DeferredWorld if you do not need structural changes, or Commands if you do");
  using OnParam = observer_detail::OnOf<S>;
  static_assert(IsOn<OnParam>::value, "the first parameter of an observer system is On<Event, Components>");
  Observer observer;
  observer.system = std::make_unique<S>(std::move(system));
  observer.runner = &observer_detail::standard_runner<S>;
  observer.register_hook = &observer_detail::register_hook<typename OnParam::Event, typename OnParam::Watched>;
  observer.prepare_hook = &observer_detail::prepare_hook<typename OnParam::Event, typename OnParam::Watched>;
  return observer;
}

template <class S>
EntityWorldMut World::add_observer(S&& system) {
  // Registrations are whole or not made, and change nothing that can be seen.
  return observer_detail::spawn_registered<observer_detail::OnOfInput<S>>(
      *this, Observer::new_observer(observer_detail::as_system(std::forward<S>(system))));
}

template <class S>
EntityWorldMut& EntityWorldMut::observe(S&& system) {
  const Entity target = id();
  observer_detail::spawn_registered<observer_detail::OnOfInput<S>>(
      world(), Observer::new_observer(observer_detail::as_system(std::forward<S>(system))).with_entity(target));
  // The observer's registration moved this entity to an archetype with
  // ObservedBy.
  update_location();
  return *this;
}

namespace entity_command {
// Attaches an observer watching this entity. The registration throws with
// the world as it was, which the world's own queue is told of.
template <class S>
[[nodiscard]] auto observe(S&& system) {
  return [observer = Observer::new_observer(observer_detail::as_system(std::forward<S>(system)))](
             EntityWorldMut& entity) mutable {
    const Entity target = entity.id();
    World& world = entity.world();
    try {
      observer_detail::spawn_registered<observer_detail::OnOfInput<S>>(world, std::move(observer).with_entity(target));
    } catch (...) {
      world.note_command_failed_whole();
      throw;
    }
    entity.update_location();
  };
}
}  // namespace entity_command

template <class S>
EntityCommands& EntityCommands::observe(S&& system) {
  return queue(entity_command::observe(std::forward<S>(system)));
}

}  // namespace kelvra_ecs
