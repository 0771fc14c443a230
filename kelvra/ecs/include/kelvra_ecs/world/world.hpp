#pragma once

#include "kelvra_ecs/storage/archetype.hpp"
#include "kelvra_ecs/storage/blob_vec.hpp"
#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/world/command_queue.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/entity/entities.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/entity/entity_ref.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/observer/observer.hpp"
#include "kelvra_ecs/component/removed_components.hpp"
#include "kelvra_ecs/storage/storages.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/change_detection/tick_check.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world_error.hpp"
#include "kelvra_ecs/world/world_id.hpp"

#include <atomic>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <platform/base/expected.hpp>
#include <type_traits>
#include <utility>

namespace kelvra_ecs {

class World;
class Schedule;
class Observer;

namespace schedule_detail {
[[noreturn]] void panic_schedule_not_found(const TryRunScheduleError& error);
void warn_schedule_overwritten(Interned<ScheduleLabel> label);
}  // namespace schedule_detail

// A type built from the world it is initialised in: `static R from_world(World&)`.
// Types without it are value-initialised.
template <class R>
concept FromWorld = requires(World& world) {
  { R::from_world(world) } -> std::same_as<R>;
};

// One entity-component store: every entity, component value, resource,
// archetype, bundle description and observer table, the world's own command
// queue, and the change tick from which change detection counts.
//
// A world is neither copied nor moved (handles point into it); own it where
// it lives or through a pointer.
class World {
 public:
  // A new world: id from the process-wide counter, change tick 1, last
  // change tick 0, the five lifecycle event keys as component ids 0 to 4,
  // and the DefaultQueryFilters resource (id 5) listing Disabled (6) and
  // Internal (7).
  World();
  // Drops queued commands unapplied, then every part.
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  [[nodiscard]] WorldId id() const noexcept { return id_; }

  // ---------------------------------------------------------------- parts
  [[nodiscard]] Entities& entities() noexcept { return entities_; }
  [[nodiscard]] const Entities& entities() const noexcept { return entities_; }
  [[nodiscard]] Components& components() noexcept { return components_; }
  [[nodiscard]] const Components& components() const noexcept { return components_; }
  [[nodiscard]] ComponentIds& component_ids() noexcept { return component_ids_; }
  [[nodiscard]] Archetypes& archetypes() noexcept { return archetypes_; }
  [[nodiscard]] const Archetypes& archetypes() const noexcept { return archetypes_; }
  [[nodiscard]] Storages& storages() noexcept { return storages_; }
  [[nodiscard]] const Storages& storages() const noexcept { return storages_; }
  [[nodiscard]] Bundles& bundles() noexcept { return bundles_; }
  [[nodiscard]] const Bundles& bundles() const noexcept { return bundles_; }
  [[nodiscard]] Observers& observers() noexcept { return observers_; }
  [[nodiscard]] const Observers& observers() const noexcept { return observers_; }
  [[nodiscard]] RemovedComponentMessages& removed_components() noexcept { return removed_components_; }
  [[nodiscard]] const RemovedComponentMessages& removed_components() const noexcept {
    return removed_components_;
  }
  [[nodiscard]] RawCommandQueue& command_queue() noexcept { return command_queue_; }
  // The registering front over this world's registry and id counter.
  [[nodiscard]] ComponentsRegistrator components_registrator() noexcept {
    return ComponentsRegistrator(components_, component_ids_);
  }
  [[nodiscard]] UnsafeWorldCell as_unsafe_world_cell() noexcept { return UnsafeWorldCell(*this); }
  [[nodiscard]] DeferredWorld as_deferred() noexcept { return DeferredWorld(*this); }

  // ---------------------------------------------------------------- ticks
  // The current change tick (acquire load).
  [[nodiscard]] Tick change_tick() const noexcept {
    return Tick{change_tick_.load(std::memory_order_acquire)};
  }
  [[nodiscard]] Tick read_change_tick() const noexcept { return change_tick(); }
  // Adds one to the change tick; returns the value before. A caller with the
  // world in hand holds it exclusively, so this is a plain increment.
  Tick increment_change_tick() noexcept {
    const std::uint32_t tick = change_tick_.load(std::memory_order_relaxed);
    change_tick_.store(tick + 1, std::memory_order_relaxed);
    return Tick{tick};
  }
  // The same for callers that share the world with other threads, as systems
  // running in parallel do through UnsafeWorldCell: one atomic addition.
  Tick increment_change_tick_shared() noexcept {
    return Tick{change_tick_.fetch_add(1, std::memory_order_relaxed)};
  }
  [[nodiscard]] Tick last_change_tick() const noexcept { return last_change_tick_; }
  // Runs `f(world)` with the last-change tick set to `tick`, restoring the
  // previous value when `f` returns or unwinds; returns what `f` returns.
  template <class F>
  decltype(auto) last_change_tick_scope(Tick tick, F&& f) {
    struct Restore {
      World& world;
      Tick saved;
      ~Restore() { world.last_change_tick_ = saved; }
    } restore{*this, last_change_tick_};
    last_change_tick_ = tick;
    return std::forward<F>(f)(*this);
  }
  [[nodiscard]] Tick last_maintenance_tick() const noexcept { return last_maintenance_tick_; }
  // Moves the change tick to `tick`. The engine itself only advances it by
  // one; this is for tools and tests that must reach a given tick (for
  // example to see the periodic clamp at work).
  void set_change_tick(Tick tick) noexcept { change_tick_.store(tick.tick, std::memory_order_relaxed); }

  // Once per update: advances every removed-component buffer, then sets the
  // last-change tick to the change tick and adds one to the change tick.
  void clear_trackers();
  // The periodic clamp of every stored tick. Absent when the change tick has
  // moved less than TICK_CHECK_INTERVAL since the last run (nothing is
  // touched then); otherwise clamps the ticks of tables, sparse sets, both
  // resource stores, entity records and schedules, triggers TickCheck, does
  // a full flush and returns the change tick it ran at.
  std::optional<Tick> check_change_ticks() {
    // Tested here, so that the common answer costs a compare at the caller.
    if (change_tick().elapsed_since(last_maintenance_tick_) < TICK_CHECK_INTERVAL) return std::nullopt;
    return clamp_change_ticks();
  }
  // Removes every entity and every resource, dropping their values (no hook
  // or observer runs). Registrations, bundles, archetypes with their edges,
  // the command queue and the ticks stay. The observer tables are emptied
  // and the archetypes lose their observer flags, since every observer
  // entity is gone; removed-component messages are dropped, since the
  // entities they name no longer exist and their ids are issued again from
  // row 0, generation 0. Panics (after clearing everything) when a non-send
  // resource belongs to another thread.
  void clear_all();

  // Incremented once before each dispatch of an event to an observer table.
  [[nodiscard]] std::uint32_t trigger_counter() const noexcept { return trigger_counter_; }
  void increment_trigger_counter() noexcept { ++trigger_counter_; }

  // Hooks and observers that queue commands on this world's queue mark it:
  // what they queued follows a change that happened, so until the queue is
  // next emptied, a command of it that cannot allocate ends the program.
  void note_commands_of_hooks() noexcept { commands_of_hooks_ = true; }
  // Called by a command of the world's queue that throws with the world as
  // it was (an observer's registration): when nothing a hook or observer
  // queued waits and the command is the flush's own, not one nested in
  // another's, its allocation failure goes on to the flush's caller.
  void note_command_failed_whole() noexcept { command_failed_whole_ = true; }

  // ---------------------------------------------------------------- registration
  // T's id, registering T (with its hooks and required components) on first use.
  template <ComponentType T>
  ComponentId register_component() {
    return components_registrator().register_component_checked<T>();
  }
  // Registers T and returns its hooks for modification. Panics when an
  // archetype already holds T.
  template <ComponentType T>
  ComponentHooks& register_component_hooks() {
    return register_component_hooks_by_id(register_component<T>(), full_type_name<T>());
  }
  ComponentHooks& register_component_hooks_by_id(ComponentId id, std::string_view type_path);
  // Adds at run time that T requires R, built by `constructor` (takes
  // nothing, returns an R), and carries R and its own requirements to every
  // component that requires T. Registers T first. Refused, with nothing
  // changed, with ArchetypeExists(T) when an archetype already holds T (its
  // entities would lack R), DuplicateRegistration when T already requires R
  // directly, and CyclicRequirement when R is T or already requires T.
  template <ComponentType T, ComponentType R, class F>
    requires std::is_invocable_r_v<R, F&>
  platform::base::Expected<void, RequiredComponentsError> try_register_required_components_with(F&& constructor) {
    return components_registrator().register_required_components_with<T, R>(
        std::forward<F>(constructor),
        [this](ComponentId requiree) { return component_in_archetype(requiree); });
  }
  // True when some archetype holds component `id`.
  [[nodiscard]] bool component_in_archetype(ComponentId id) const noexcept;
  // A component without a C++ type, under the next id.
  ComponentId register_component_with_descriptor(ComponentDescriptor descriptor) {
    return components_registrator().register_component_with_descriptor(std::move(descriptor));
  }
  // B's bundle id, describing B on first use.
  template <Bundle B>
  BundleId register_bundle_info() {
    return register_bundle_info(BundleType::of<B>());
  }
  // Inline for a bundle type described before, as on every insert and removal.
  BundleId register_bundle_info(const BundleType& type) {
    if (const BundleId* known = bundles_.find_id(type.type)) return *known;
    return describe_bundle(type);
  }
  // The event key of event type E: the id of its marker component.
  template <class E>
  EventKey register_event_key() {
    return EventKey{register_component<EventMarker<E>>()};
  }
  // The id of a component type, registered or queued.
  template <class T>
  [[nodiscard]] std::optional<ComponentId> component_id() const {
    return components_.component_id<T>();
  }
  template <class R>
  [[nodiscard]] std::optional<ComponentId> resource_id() const {
    return components_.resource_id<R>();
  }

  // ---------------------------------------------------------------- flushing
  // Places every reserved entity in the empty archetype and table.
  void flush_entities();
  // Completes the queued component and resource registrations.
  void flush_components();
  // Applies the world's own command queue when it holds anything. A command
  // that cannot allocate ends the program, unless it threw with the world as
  // it was and nothing that hooks or observers queued waits (see
  // note_command_failed_whole): then the failure goes on to the caller and
  // the commands after it stay queued.
  void flush_commands();
  // True when `flush` has something to do.
  [[nodiscard]] bool needs_flush() const noexcept {
    return entities_.needs_flush() || components_.has_queued_registrations() || !command_queue_.is_empty();
  }
  // The full flush: entities, components, commands, in this order. Each
  // step runs only when it has something to do: most calls find nothing.
  void flush() {
    if (entities_.needs_flush()) flush_entities();
    if (components_.has_queued_registrations()) flush_components();
    if (!command_queue_.is_empty()) flush_commands();
  }

  // ---------------------------------------------------------------- entities
  // Spawns an entity holding the bundle. Hooks and observers of its
  // components run, then queued commands; if one despawned the entity, the
  // handle has no location.
  template <Bundle B>
  EntityWorldMut spawn(B&& bundle) {
    using V = std::remove_cvref_t<B>;
    if constexpr (std::is_same_v<V, Observer> && !std::is_lvalue_reference_v<B>) {
      // A hand-built observer is registered whole before its spawn, as
      // add_observer's is.
      return spawn_observer(std::move(bundle));
    } else if constexpr (std::is_lvalue_reference_v<B>) {
      V copy(bundle);
      return spawn_values(copy);
    } else if constexpr (bundle_detail::Holds<Observer, V>::value) {
      // So is one spawned with other components.
      auto spawn_bundle = [&] { return spawn_values(bundle); };
      return spawn_with_observer(*bundle_detail::find_held<Observer>(bundle), ObserverArrival::of(spawn_bundle));
    } else {
      return spawn_values(bundle);
    }
  }
  // Spawns an entity without components; no hook or observer runs.
  EntityWorldMut spawn_empty();

  // Aborts with "Entity {} {}" when the entity does not exist.
  [[nodiscard]] EntityRef entity(Entity entity);
  // Aborts with the EntityDoesNotExist text when the entity does not exist.
  [[nodiscard]] EntityWorldMut entity_mut(Entity entity);
  [[nodiscard]] platform::base::Expected<EntityRef, EntityDoesNotExistError> get_entity(Entity entity);
  [[nodiscard]] platform::base::Expected<EntityWorldMut, EntityMutableFetchError> get_entity_mut(Entity entity);
  // Despawns the entity; false (and a warning) when it does not exist.
  bool despawn(Entity entity);
  [[nodiscard]] platform::base::Expected<void, EntityDespawnError> try_despawn(Entity entity);

  // The entity's T, or null when the entity or the component is missing. The
  // lookup is inline: a few array reads, no hashing.
  template <ComponentType T>
  [[nodiscard]] const T* get(Entity entity) noexcept {
    return static_cast<const T*>(fetch_component<T>(entity).value);
  }
  // Marks the value changed when it returns one.
  template <ComponentType T>
  [[nodiscard]] T* get_mut(Entity entity) noexcept {
    static_assert(component_is_mutable<T>(), "immutable components cannot be borrowed mutably");
    const FastFetch fetched = fetch_component<T>(entity);
    if (fetched.value != nullptr) *fetched.changed = change_tick();
    return static_cast<T*>(fetched.value);
  }

  // Spawns an observer entity running `system` (a system, or a lambda made
  // into one) whose first parameter is On<Event, Components>. It observes
  // from the end of the spawn. Defined in observer_component.hpp.
  template <class S>
  EntityWorldMut add_observer(S&& system);
  // Spawns `observer` with its registration made before the spawn: its key
  // and components in its descriptor, its system initialised, room in the
  // observer tables and in the ObservedBy lists of the entities it watches
  // (and, for those without one, the room the list's insert takes). It
  // enters them at the end of the spawn, which cannot fail then, so an
  // allocation failure before a hook or observer ran leaves no observer.
  EntityWorldMut spawn_prepared_observer(Observer observer, EventKey key, std::vector<ComponentId> components);
  // Spawns a hand-built observer through spawn_prepared_observer, its key and
  // components registered by the observer's own preparation; one without a
  // preparation (made without new_observer) is spawned as any bundle.
  EntityWorldMut spawn_observer(Observer&& observer);

  // The change that brings an observer into the world: a spawn or an insert
  // of it, alone or with other components, which hands the values over and
  // answers the entity; an insert leaves what hooks and observers queued
  // unapplied.
  struct ObserverArrival {
    void* context;
    EntityWorldMut (*arrive)(void* context);

    template <class F>
    [[nodiscard]] static ObserverArrival of(F& change) noexcept {
      return {&change, [](void* context) { return (*static_cast<F*>(context))(); }};
    }
  };
  // Runs `arrival` between the registration of `observer` (under `key` and
  // `components`) made as for spawn_prepared_observer and its entry into the
  // tables, which cannot fail then. When `replaced` holds the descriptor of
  // an Observer the arrival puts this one over, the entity leaves what that
  // one registered, except where this one enters in its place.
  EntityWorldMut arrive_observer(Observer& observer, EventKey key, std::vector<ComponentId> components,
                                 ObserverArrival arrival, const ObserverDescriptor* replaced = nullptr);
  // Spawns a bundle holding `observer` through `arrival` (the spawn of its
  // values) with the observer's registration made before, as spawn_observer.
  EntityWorldMut spawn_with_observer(Observer& observer, ObserverArrival arrival);
  // Enters observer entity `observer` into the observer tables.
  void register_observer(Entity observer);
  // Removes the observer from the tables of every event in `descriptor`.
  void unregister_observer(Entity observer, ObserverDescriptor descriptor);

  // Runs the observers of event type E: its global observers, then, for an
  // event with a target (event_target()), those watching the target; then
  // flushes, applying what the observers queued.
  template <class E>
  void trigger(E event) {
    const EventKey key = register_event_key<E>();
    if constexpr (requires { { event.event_target() } -> std::convertible_to<Entity>; }) {
      as_deferred().trigger_entity(key, event.event_target(), &event);
    } else {
      as_deferred().trigger_global(key, &event);
    }
    flush();
  }

  // ---------------------------------------------------------------- resources
  template <class R>
  ComponentId register_resource() {
    return components_registrator().register_resource<std::remove_cvref_t<R>>();
  }
  template <class R>
  ComponentId register_non_send_resource() {
    return components_registrator().register_non_send<std::remove_cvref_t<R>>();
  }

  // Stores the value as R's resource, replacing (and dropping) a present
  // one; a replacement keeps the added tick and sets the changed tick.
  template <class R>
  void insert_resource(R&& value) {
    const ComponentId id = register_resource<R>();
    pass_by_relocation(std::forward<R>(value), [&](void* src) { insert_resource_by_id(id, src); });
  }
  // Relocates the value at `src` in as the resource `id`.
  void insert_resource_by_id(ComponentId id, void* src);
  // Makes sure R is present, building it from the world (or by value
  // initialisation) when absent. A present value and its ticks stay.
  template <class R>
  ComponentId init_resource() {
    const ComponentId id = register_resource<R>();
    if (contains_resource_by_id(id)) return id;
    R value = make_resource<R>();
    flush_components();
    pass_by_relocation(std::move(value), [&](void* src) { insert_resource_by_id(id, src); });
    return id;
  }
  template <class R>
  [[nodiscard]] const R* get_resource() const noexcept {
    // The id is read in place: an optional copied out of the table would be
    // put together on the stack and read back whole, a stalled load.
    const std::optional<ComponentId>* id = components_.resource_id_slot(type_id<R>());
    return id != nullptr && id->has_value() ? static_cast<const R*>(resource_ptr(**id)) : nullptr;
  }
  // Marks the value changed when it returns one.
  template <class R>
  [[nodiscard]] R* get_resource_mut() noexcept {
    const std::optional<ComponentId>* id = components_.resource_id_slot(type_id<R>());
    return id != nullptr && id->has_value() ? static_cast<R*>(resource_ptr_mut(**id)) : nullptr;
  }
  // Abort with the "Requested resource" message when R is absent.
  template <class R>
  [[nodiscard]] const R& resource() const {
    const R* value = get_resource<R>();
    if (value == nullptr) panic_missing_resource(DebugName::type_name());
    return *value;
  }
  template <class R>
  [[nodiscard]] R& resource_mut() {
    R* value = get_resource_mut<R>();
    if (value == nullptr) panic_missing_resource(DebugName::type_name());
    return *value;
  }
  // init_resource, then R marked changed.
  template <class R>
  R& get_resource_or_init() {
    init_resource<R>();
    return resource_mut<R>();
  }
  // Takes R out of the world; absent when it holds none.
  template <class R>
  std::optional<R> remove_resource() {
    return take_resource<R>(components_.get_valid_resource_id(type_id<R>()), false);
  }
  template <class R>
  [[nodiscard]] bool contains_resource() const noexcept {
    const auto id = components_.get_valid_resource_id(type_id<R>());
    return id && contains_resource_by_id(*id);
  }
  [[nodiscard]] bool contains_resource_by_id(ComponentId id) const noexcept;
  template <class R>
  [[nodiscard]] std::optional<ComponentTicks> get_resource_change_ticks() const noexcept {
    const auto id = components_.get_valid_resource_id(type_id<R>());
    return id ? get_resource_change_ticks_by_id(*id) : std::nullopt;
  }
  [[nodiscard]] std::optional<ComponentTicks> get_resource_change_ticks_by_id(ComponentId id) const noexcept;
  // Whether R exists and was added (changed) after the last change tick.
  template <class R>
  [[nodiscard]] bool is_resource_added() const noexcept {
    const auto id = components_.get_valid_resource_id(type_id<R>());
    return id && is_resource_added_by_id(*id);
  }
  template <class R>
  [[nodiscard]] bool is_resource_changed() const noexcept {
    const auto id = components_.get_valid_resource_id(type_id<R>());
    return id && is_resource_changed_by_id(*id);
  }
  [[nodiscard]] bool is_resource_added_by_id(ComponentId id) const noexcept;
  [[nodiscard]] bool is_resource_changed_by_id(ComponentId id) const noexcept;

  // ---------------------------------------------------------------- schedules
  // The operations below come with kelvra_ecs/schedule/schedule.hpp.
  //
  // Takes the schedule under `label` out of the Schedules resource for the
  // closure, called as f(world, schedule), and puts it back, also when the
  // closure panics; a schedule inserted under the label meanwhile is dropped
  // with a warning. Returns the
  // closure's result, or the error when there is no such schedule.
  template <class F>
  auto try_schedule_scope(Interned<ScheduleLabel> label, F&& f)
      -> platform::base::Expected<std::invoke_result_t<F, World&, Schedule&>, TryRunScheduleError>;
  // Like try_schedule_scope, but a missing schedule aborts.
  template <class F>
  std::invoke_result_t<F, World&, Schedule&> schedule_scope(Interned<ScheduleLabel> label, F&& f);
  // Runs the schedule under `label`; a missing schedule aborts.
  void run_schedule(Interned<ScheduleLabel> label);
  void run_schedule(const ScheduleLabel& label) { run_schedule(label.intern()); }
  platform::base::Expected<void, TryRunScheduleError> try_run_schedule(Interned<ScheduleLabel> label);
  platform::base::Expected<void, TryRunScheduleError> try_run_schedule(const ScheduleLabel& label) {
    return try_run_schedule(label.intern());
  }
  // Ambiguity detection of every schedule leaves out conflicts on T.
  template <class T>
  void allow_ambiguous_component();
  template <class R>
  void allow_ambiguous_resource();

  // Takes R out of the world for the closure, which is called as
  // f(world, value) or f(world, value, ticks) (the resource's ticks, which it
  // may update), and puts it back with its ticks, also when the closure
  // panics. R is absent while the closure runs. Aborts with "resource does
  // not exist: {}" when R is absent, and with the reinsertion message when
  // the closure inserted R.
  template <class R, class F>
  auto resource_scope(F&& f) {
    auto result = try_resource_scope<R>(std::forward<F>(f));
    if (!result) panic_resource_scope_missing(DebugName::type_name());
    if constexpr (!std::is_same_v<decltype(result), bool>) return std::move(*result);
  }
  // As resource_scope, but absent (false for a closure returning void) when
  // R is absent.
  template <class R, class F>
  auto try_resource_scope(F&& f);

  // Resources tied to the thread that inserted them.
  template <class R>
  void insert_non_send_resource(R&& value) {
    const ComponentId id = register_non_send_resource<R>();
    pass_by_relocation(std::forward<R>(value), [&](void* src) { insert_non_send_by_id(id, src); });
  }
  void insert_non_send_by_id(ComponentId id, void* src);
  template <class R>
  ComponentId init_non_send_resource() {
    const ComponentId id = register_non_send_resource<R>();
    if (contains_non_send_by_id(id)) return id;
    R value = make_resource<R>();
    flush_components();
    pass_by_relocation(std::move(value), [&](void* src) { insert_non_send_by_id(id, src); });
    return id;
  }
  template <class R>
  [[nodiscard]] const R* get_non_send_resource() const {
    return static_cast<const R*>(non_send_ptr(components_.get_valid_resource_id(type_id<R>())));
  }
  template <class R>
  [[nodiscard]] R* get_non_send_resource_mut() {
    return static_cast<R*>(non_send_ptr_mut(components_.get_valid_resource_id(type_id<R>())));
  }
  template <class R>
  std::optional<R> remove_non_send_resource() {
    return take_resource<R>(components_.get_valid_resource_id(type_id<R>()), true);
  }
  template <class R>
  [[nodiscard]] bool contains_non_send() const noexcept {
    const auto id = components_.get_valid_resource_id(type_id<R>());
    return id && contains_non_send_by_id(*id);
  }
  [[nodiscard]] bool contains_non_send_by_id(ComponentId id) const noexcept;

  // Type-erased cores of resource_scope: take the value (relocated into
  // `dst`) with its ticks, and put it back (relocated from `src`).
  [[nodiscard]] std::optional<ComponentId> scope_take_resource(TypeId type, void* dst, ComponentTicks& ticks);
  void scope_restore_resource(ComponentId id, void* src, ComponentTicks ticks, bool unwinding);

 private:
  template <class R>
  R make_resource() {
    if constexpr (FromWorld<R>) {
      return R::from_world(*this);
    } else {
      return R{};
    }
  }
  template <class R>
  std::optional<R> take_resource(std::optional<ComponentId> id, bool non_send) {
    if (!id) return std::nullopt;
    alignas(R) std::byte slot[sizeof(R)];
    if (!take_resource_by_id(*id, slot, non_send)) return std::nullopt;
    R* taken = std::launder(reinterpret_cast<R*>(slot));
    std::optional<R> result(std::move(*taken));
    taken->~R();
    return result;
  }
  bool take_resource_by_id(ComponentId id, void* dst, bool non_send);
  BundleId describe_bundle(const BundleType& type);

  // Spawning in two out-of-line steps around the hand-over of the values,
  // which is generated per bundle type so that each value's copy is fixed at
  // build time.
  struct SpawnSite {
    // The empty archetype's insert edge for the bundle.
    const ArchetypeAfterBundleInsert* edge;
    Entity entity;
    EntityPlacement placement;
    Tick change_tick;
  };
  // Flushes, finds the bundle's edge from the empty archetype (describing the
  // bundle and creating its archetype on first use), builds the required
  // values into `required`, then takes an entity id and its rows.
  SpawnSite begin_spawn(const BundleType& type, PreparedRequiredValues& required);
  // The parts of spawn_prepared_observer for an observer of given entities:
  // the room its registration takes, made before the spawn, and its entry
  // into that room after it.
  struct WatchingObserverRoom;
  [[gnu::noinline]] std::unique_ptr<WatchingObserverRoom> make_watching_observer_room(
      const ObserverDescriptor& descriptor);
  [[gnu::noinline]] void enter_watching_observer(WatchingObserverRoom& room, EntityWorldMut& spawned);
  // Room for the next spawn into `table` and `archetype`: a row, an entry and,
  // in each of the sparse sets at `sparse_sets`, a value of the entity the
  // next `alloc` hands out.
  [[gnu::noinline]] void make_spawn_room(Table& table, Archetype& archetype,
                                         std::span<const std::uint32_t> sparse_sets);
  // The work of flush_entities once reservations wait.
  [[gnu::noinline]] void place_reserved_entities();
  // The work of flush_commands once the queue holds anything.
  [[gnu::noinline]] void apply_own_queue();
  // After the explicit values were written: stores the required ones,
  // records the placement, runs the add and insert dispatch and the flush.
  EntityWorldMut finish_spawn(const SpawnSite& site, PreparedRequiredValues& required);
  // The add and insert hooks and observers of a spawned entity.
  [[gnu::noinline]] void dispatch_spawned(const Archetype& archetype, Entity entity,
                                          std::span<const ComponentId> added);
  template <class V>
  EntityWorldMut spawn_values(V& value) {
    PreparedRequiredValues required;
    const SpawnSite site = begin_spawn(BundleType::of<V>(), required);
    ComponentWriter writer(storages_.sparse_sets, site.edge->writes, site.entity, site.placement.table_row,
                           site.change_tick, InsertPolicy::ReplaceExisting);
    bundle_detail::hand_over(value, writer);
    assert(writer.written() == site.edge->writes.size() &&
           "a bundle handed over fewer values than it has components");
    return finish_spawn(site, required);
  }
  // The clamp of check_change_ticks, once the interval has passed.
  Tick clamp_change_ticks();
  [[nodiscard]] const void* resource_ptr(ComponentId id) const noexcept;
  // Marks the value changed when there is one.
  [[nodiscard]] void* resource_ptr_mut(ComponentId id) noexcept;
  // Both panic when the value belongs to another thread.
  [[nodiscard]] const void* non_send_ptr(std::optional<ComponentId> id) const;
  [[nodiscard]] void* non_send_ptr_mut(std::optional<ComponentId> id);
  [[noreturn]] static void panic_missing_resource(DebugName name);
  [[noreturn]] static void panic_resource_scope_missing(DebugName name);

  struct FastFetch {
    void* value = nullptr;
    Tick* changed = nullptr;
  };
  // The lookup behind get and get_mut, every step inline and answered in
  // registers: the entity's record, T's id, then the column of the entity's
  // table (or T's sparse set) and the entity's cell in it.
  template <ComponentType T>
  FastFetch fetch_component(Entity entity) noexcept {
    const EntityPlacement* location = entities_.get_placement(entity);
    if (location == nullptr) return {};
    const ComponentId* id = components_.find_valid_id(type_id<T>());
    if (id == nullptr) return {};
    if constexpr (component_storage_type<T>() == StorageType::Table) {
      // A placed entity's table exists: tables are never dropped.
      Table& table = storages_.tables[location->table_id];
      const std::uint32_t position = table.find_column(*id);
      if (position == NO_SPARSE_POSITION) return {};
      ThinColumn& column = table.column_at(position);
      const TableRow row = location->table_row;
      return {column.get_data_unchecked_as<T>(row), &column.changed_tick_unchecked(row)};
    } else {
      ComponentSparseSet* set = storages_.sparse_sets.get_mut(*id);
      if (set == nullptr) return {};
      const std::uint32_t p = set->find(entity);
      if (p == NO_SPARSE_POSITION) return {};
      return {set->column().get_data_unchecked_as<T>(p), &set->column().changed_tick_unchecked(p)};
    }
  }

  // Parts, declared in reverse teardown order: members are destroyed last to
  // first, so the world drops entities, components, archetypes, storages,
  // bundles, observers and removed-component messages in that order.
  RemovedComponentMessages removed_components_;
  Observers observers_;
  Bundles bundles_;
  Storages storages_;
  Archetypes archetypes_;
  ComponentIds component_ids_;
  Components components_;
  Entities entities_;
  WorldId id_;
  std::atomic<std::uint32_t> change_tick_{1};
  Tick last_change_tick_{0};
  Tick last_maintenance_tick_{0};
  std::uint32_t trigger_counter_ = 0;
  bool commands_of_hooks_ = false;
  bool command_failed_whole_ = false;
  RawCommandQueue command_queue_ = RawCommandQueue::create();
};

// Clamps the last-run tick of every system held by the world's schedules to
// MAX_TICK_AGE behind `change_tick`; part of World::check_change_ticks.
void check_schedules_change_ticks(World& world, Tick change_tick);

namespace world_detail {

// Runs a scope's closure on the value taken out of the world. A closure may
// take the value as Mut<R> (its writes mark the copied ticks changed), with
// the ticks themselves, or as a plain R&, which counts as a write (like any
// mutable access by reference).
template <class F, class R>
decltype(auto) invoke_scope(F& f, World& world, R& value, ComponentTicks& ticks) {
  if constexpr (std::is_invocable_v<F&, World&, R&, ComponentTicks&>) {
    return std::invoke(f, world, value, ticks);
  } else if constexpr (std::is_invocable_v<F&, World&, Mut<R>>) {
    return std::invoke(f, world,
                       Mut<R>(value, TickRefsMut{&ticks.added, &ticks.changed, world.last_change_tick(),
                                                 world.change_tick()}));
  } else {
    ticks.changed = world.change_tick();
    return std::invoke(f, world, value);
  }
}

}  // namespace world_detail

template <class R, class F>
auto World::try_resource_scope(F&& f) {
  using Result = decltype(world_detail::invoke_scope(f, *this, std::declval<R&>(), std::declval<ComponentTicks&>()));
  using Outcome = std::conditional_t<std::is_void_v<Result>, bool, std::optional<std::decay_t<Result>>>;
  alignas(R) std::byte slot[sizeof(R)];
  ComponentTicks ticks;
  const std::optional<ComponentId> id = scope_take_resource(type_id<R>(), slot, ticks);
  if (!id) return Outcome{};
  R& value = *std::launder(reinterpret_cast<R*>(slot));
  Outcome outcome{};
  try {
    if constexpr (std::is_void_v<Result>) {
      world_detail::invoke_scope(f, *this, value, ticks);
      outcome = true;
    } else {
      outcome.emplace(world_detail::invoke_scope(f, *this, value, ticks));
    }
  } catch (...) {
    // Put the value and its ticks back before the panic goes on.
    scope_restore_resource(*id, slot, ticks, true);
    throw;
  }
  scope_restore_resource(*id, slot, ticks, false);
  return outcome;
}

}  // namespace kelvra_ecs
