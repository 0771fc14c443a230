#pragma once

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/entity/entities.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world_error.hpp"

#include <platform/base/expected.hpp>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

// Handles to one entity of a world: read-only (EntityRef), value-mutable
// (EntityMut) and structurally mutable (EntityWorldMut).
//
// Typed accessors take registered component types only; `contains` also
// knows types queued for registration. `get` and `get_mut` return plain
// pointers (`get_mut` marks the value changed at once); `get_ref` and
// `into_mut` return the change-detection views, whose ticks answer added and
// changed questions and where only a write through the Mut marks the value.
namespace kelvra_ecs {

class World;
class Observer;
template <class R>
class RelatedSpawner;

// Aborts with "Entity {} {}": the entity and the missing-entity details.
[[noreturn]] void panic_despawned(Entity entity);

// Shared, read-only access to one entity.
class EntityRef {
 public:
  explicit EntityRef(UnsafeEntityCell cell) noexcept : cell_(cell) {}

  [[nodiscard]] Entity id() const noexcept { return cell_.id(); }
  [[nodiscard]] EntityPlacement location() const noexcept { return cell_.location(); }
  [[nodiscard]] const Archetype& archetype() const noexcept { return cell_.archetype(); }
  [[nodiscard]] Tick last_run() const noexcept { return cell_.last_run(); }
  [[nodiscard]] Tick this_run() const noexcept { return cell_.this_run(); }

  template <class T>
  [[nodiscard]] bool contains() const {
    return cell_.contains_type_id(type_id<T>());
  }
  [[nodiscard]] bool contains_id(ComponentId id) const noexcept { return cell_.contains_id(id); }
  [[nodiscard]] bool contains_type_id(TypeId type) const { return cell_.contains_type_id(type); }

  template <ComponentType T>
  [[nodiscard]] const T* get() const noexcept {
    return static_cast<const T*>(cell_.get_by_type(type_id<T>(), component_storage_type<T>()));
  }
  // The value with its ticks, judged against the handle's last-run and
  // this-run ticks.
  template <ComponentType T>
  [[nodiscard]] std::optional<Ref<T>> get_ref() const noexcept {
    auto fetched = cell_.get_fetch_by_type(type_id<T>(), component_storage_type<T>());
    if (!fetched) return std::nullopt;
    return Ref<T>(*static_cast<const T*>(fetched->value),
                  TickRefs{fetched->added, fetched->changed, fetched->last_run, fetched->this_run});
  }
  template <ComponentType T>
  [[nodiscard]] std::optional<ComponentTicks> get_change_ticks() const noexcept {
    auto fetched = cell_.get_fetch_by_type(type_id<T>(), component_storage_type<T>());
    return fetched ? std::optional(fetched->ticks()) : std::nullopt;
  }
  // The value of component `id`, or MissingComponent carrying the id.
  [[nodiscard]] platform::base::Expected<const void*, EntityComponentError> get_by_id(ComponentId id) const noexcept;
  [[nodiscard]] std::optional<ComponentTicks> get_change_ticks_by_id(ComponentId id) const noexcept {
    return cell_.get_change_ticks_by_id(id);
  }

  [[nodiscard]] UnsafeEntityCell as_unsafe_entity_cell() const noexcept { return cell_; }

 private:
  UnsafeEntityCell cell_;
};

// Access to the values of one entity, without structural changes.
class EntityMut {
 public:
  explicit EntityMut(UnsafeEntityCell cell) noexcept : cell_(cell) {}

  [[nodiscard]] Entity id() const noexcept { return cell_.id(); }
  [[nodiscard]] EntityPlacement location() const noexcept { return cell_.location(); }
  [[nodiscard]] const Archetype& archetype() const noexcept { return cell_.archetype(); }
  [[nodiscard]] EntityRef as_readonly() const noexcept { return EntityRef(cell_); }

  template <class T>
  [[nodiscard]] bool contains() const {
    return cell_.contains_type_id(type_id<T>());
  }
  [[nodiscard]] bool contains_id(ComponentId id) const noexcept { return cell_.contains_id(id); }

  template <ComponentType T>
  [[nodiscard]] const T* get() const noexcept {
    return as_readonly().get<T>();
  }
  // Marks the value changed when it returns one.
  template <ComponentType T>
  [[nodiscard]] T* get_mut() noexcept {
    static_assert(component_is_mutable<T>(), "immutable components cannot be borrowed mutably");
    auto fetched = cell_.get_fetch_by_type(type_id<T>(), component_storage_type<T>());
    if (!fetched) return nullptr;
    fetched->set_changed();
    return static_cast<T*>(fetched->value);
  }
  template <ComponentType T>
  [[nodiscard]] std::optional<Ref<T>> get_ref() const noexcept {
    return as_readonly().get_ref<T>();
  }
  // A writable view of the value; the value is marked changed only when it is
  // written through the view.
  template <ComponentType T>
  [[nodiscard]] std::optional<Mut<T>> into_mut() noexcept {
    static_assert(component_is_mutable<T>(), "immutable components cannot be borrowed mutably");
    auto fetched = cell_.get_fetch_by_type(type_id<T>(), component_storage_type<T>());
    if (!fetched) return std::nullopt;
    return Mut<T>(*static_cast<T*>(fetched->value),
                  TickRefsMut{fetched->added, fetched->changed, fetched->last_run, fetched->this_run});
  }
  [[nodiscard]] platform::base::Expected<const void*, EntityComponentError> get_by_id(ComponentId id) const noexcept {
    return as_readonly().get_by_id(id);
  }
  [[nodiscard]] platform::base::Expected<ComponentFetch, EntityComponentError> get_mut_assume_mutable_by_id(
      ComponentId id) noexcept {
    return cell_.fetch_mut_assume_mutable(id);
  }

  [[nodiscard]] UnsafeEntityCell as_unsafe_entity_cell() const noexcept { return cell_; }

 private:
  UnsafeEntityCell cell_;
};

// Exclusive access to one entity through exclusive access to its world. The
// location becomes absent when re-reading it finds the entity gone (a hook,
// observer or command despawned it); every operation that needs it then
// aborts through panic_despawned.
class EntityWorldMut {
 public:
  EntityWorldMut(World& world, Entity entity, std::optional<EntityPlacement> location) noexcept
      : world_(&world), entity_(entity), location_(location ? *location : EntityPlacement{}) {}
  EntityWorldMut(World& world, Entity entity, const EntityPlacement& location) noexcept
      : world_(&world), entity_(entity), location_(location) {}

  [[nodiscard]] Entity id() const noexcept { return entity_; }
  // Aborts when the entity is gone.
  [[nodiscard]] EntityPlacement location() const {
    if (is_despawned()) [[unlikely]]
      panic_despawned(entity_);
    return location_;
  }
  [[nodiscard]] std::optional<EntityPlacement> try_location() const noexcept {
    return is_despawned() ? std::nullopt : std::optional(location_);
  }
  [[nodiscard]] bool is_despawned() const noexcept { return location_.archetype_slot.is_absent(); }
  [[nodiscard]] const Archetype& archetype() const;
  // Spawns an observer of `system` watching this entity (observer_component.hpp).
  template <class S>
  EntityWorldMut& observe(S&& system);
  [[nodiscard]] World& world() noexcept { return *world_; }
  [[nodiscard]] const World& world() const noexcept { return *world_; }
  // Re-reads the location from the entity allocator.
  void update_location() noexcept;

  // Read-only and value-mutable views; both abort when the entity is gone.
  [[nodiscard]] EntityRef as_readonly() const;
  operator EntityRef() const { return as_readonly(); }
  [[nodiscard]] EntityMut as_mutable();

  template <class T>
  [[nodiscard]] bool contains() const {
    return contains_type_id(type_id<T>());
  }
  [[nodiscard]] bool contains_id(ComponentId id) const;
  [[nodiscard]] bool contains_type_id(TypeId type) const;

  template <ComponentType T>
  [[nodiscard]] const T* get() const {
    return as_readonly().get<T>();
  }
  // Marks the value changed when it returns one.
  template <ComponentType T>
  [[nodiscard]] T* get_mut() {
    return as_mutable().get_mut<T>();
  }
  template <ComponentType T>
  [[nodiscard]] std::optional<Ref<T>> get_ref() const {
    return as_readonly().get_ref<T>();
  }
  // A writable view; marks the value changed only when written through.
  template <ComponentType T>
  [[nodiscard]] std::optional<Mut<T>> into_mut() {
    return as_mutable().into_mut<T>();
  }
  template <ComponentType T>
  [[nodiscard]] std::optional<ComponentTicks> get_change_ticks() const {
    return as_readonly().get_change_ticks<T>();
  }
  [[nodiscard]] platform::base::Expected<const void*, EntityComponentError> get_by_id(ComponentId id) const {
    return as_readonly().get_by_id(id);
  }
  [[nodiscard]] platform::base::Expected<ComponentFetch, EntityComponentError> get_mut_assume_mutable_by_id(
      ComponentId id) {
    return as_mutable().get_mut_assume_mutable_by_id(id);
  }
  [[nodiscard]] std::optional<ComponentTicks> get_change_ticks_by_id(ComponentId id) const {
    return as_readonly().get_change_ticks_by_id(id);
  }

  // Inserts the bundle, replacing components the entity already has.
  template <Bundle B>
  EntityWorldMut& insert(B&& bundle) {
    return insert_with_caller(std::forward<B>(bundle), InsertPolicy::ReplaceExisting, RelationshipHookMode::Run);
  }
  // Inserts the bundle, keeping components the entity already has.
  template <Bundle B>
  EntityWorldMut& insert_if_new(B&& bundle) {
    return insert_with_caller(std::forward<B>(bundle), InsertPolicy::KeepExisting, RelationshipHookMode::Run);
  }
  template <Bundle B>
  EntityWorldMut& insert_with_caller(B&& bundle, InsertPolicy policy, RelationshipHookMode mode) {
    using V = std::remove_cvref_t<B>;
    if constexpr (std::is_lvalue_reference_v<B>) {
      V copy(bundle);
      insert_values(copy, policy, mode);
    } else {
      insert_values(bundle, policy, mode);
    }
    return *this;
  }
  // Inserts the bundle's values, handing them over. An Observer among them
  // is registered whole (insert_observer_erased).
  template <class V>
  void insert_values(V& bundle, InsertPolicy policy, RelationshipHookMode mode, bool flush = true) {
    if constexpr (bundle_detail::Holds<Observer, V>::value) {
      insert_observer_erased(*bundle_detail::find_held<Observer>(bundle), BundleType::of<V>(), BundleValues::of(bundle),
                             policy, mode, flush);
    } else {
      insert_erased(BundleType::of<V>(), BundleValues::of(bundle), policy, mode, flush);
    }
  }

  // Removes the components of B the entity has; nothing happens when it has none.
  template <Bundle B>
  EntityWorldMut& remove() {
    remove_erased(BundleType::of<B>());
    return *this;
  }
  // Removes B and returns its values when the entity has every component of
  // B; otherwise changes nothing and returns absent.
  template <Bundle B>
  std::optional<std::remove_cvref_t<B>> take() {
    using V = std::remove_cvref_t<B>;
    std::optional<V> taken;
    auto read = [&](ComponentReader& reader) { taken.emplace(bundle_detail::take<V>(reader)); };
    take_erased(BundleType::of<V>(), BeforeRemoveMove{&read, [](void* context, ComponentReader& reader) {
                                                         (*static_cast<decltype(read)*>(context))(reader);
                                                       }});
    return taken;
  }
  // Removes every component except those B contributes (its own and its
  // required components).
  template <Bundle B>
  EntityWorldMut& retain() {
    retain_erased(BundleType::of<B>());
    return *this;
  }
  EntityWorldMut& remove_by_id(ComponentId id);
  EntityWorldMut& remove_by_ids(std::span<const ComponentId> ids);

  // Despawns the entity; the handle has no location afterwards.
  void despawn();

  // Relationships. The templates are defined in relationship.hpp, the
  // parent-child forms in hierarchy.hpp.
  //
  // Makes each entity a child of this one (inserts ChildOf naming it), in
  // order; a listed entity that does not exist aborts.
  EntityWorldMut& add_child(Entity child);
  EntityWorldMut& add_children(std::span<const Entity> children);
  // Inserts R naming this entity on each listed entity, in order.
  template <class R>
  EntityWorldMut& add_related(std::span<const Entity> related);
  // Calls `spawn_children(ChildSpawner&)`, whose spawns become children of
  // this entity; the location is re-read afterwards, also when it aborts.
  template <class F>
  EntityWorldMut& with_children(F&& spawn_children);
  template <class R, class F>
  EntityWorldMut& with_related(F&& spawn_related);
  // Despawns every entity in this entity's T list (each with its own
  // linked descendants); nothing when it has no T.
  template <class T>
  EntityWorldMut& despawn_related();
  EntityWorldMut& despawn_children();

  // Type-erased cores of the typed operations.
  // `flush` false leaves commands queued by hooks and observers for the
  // caller to apply (batch inserts flush once, after the batch).
  void insert_erased(const BundleType& type, BundleValues values, InsertPolicy policy, RelationshipHookMode mode,
                     bool flush = true);
  // insert_erased of a bundle holding `observer`, registered as a spawned
  // observer is: its registration is made before the insert and entered
  // once the values are in, before the flush, so an allocation failure
  // before a hook or observer ran leaves the world as it was. An Observer
  // put over another replaces the other's registration.
  void insert_observer_erased(Observer& observer, const BundleType& type, BundleValues values, InsertPolicy policy,
                              RelationshipHookMode mode, bool flush);
  void remove_erased(const BundleType& type);
  void take_erased(const BundleType& type, BeforeRemoveMove read);
  void retain_erased(const BundleType& type);
  void remove_with_bundle_id(BundleId bundle, bool require_all, BeforeRemoveMove before_move);

 private:
  // Re-reads the handle's location when a scope ends, also when a hook,
  // observer or command panics on the way.
  class UpdateLocationOnExit {
   public:
    explicit UpdateLocationOnExit(EntityWorldMut& handle) noexcept : handle_(handle) {}
    UpdateLocationOnExit(const UpdateLocationOnExit&) = delete;
    UpdateLocationOnExit& operator=(const UpdateLocationOnExit&) = delete;
    ~UpdateLocationOnExit() { handle_.update_location(); }

   private:
    EntityWorldMut& handle_;
  };

  [[nodiscard]] UnsafeEntityCell cell() const;

  World* world_;
  Entity entity_;
  // The entity's placement; its slot is absent once the entity is gone.
  EntityPlacement location_;
};

}  // namespace kelvra_ecs
