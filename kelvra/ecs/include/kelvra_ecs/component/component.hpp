#pragma once

#include "kelvra_ecs/component/component_descriptor.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/component/required_components.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <platform/base/index_map.hpp>

#include <cstddef>
#include <platform/base/expected.hpp>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

// The component registry: the ids and infos of a world's component and
// resource types, and the exclusive front that registers C++ types.
namespace kelvra_ecs {

// Per-id information of the component registry: the untyped description of
// the values, the lifecycle hooks, the required components, and the ids of
// the components that require this one.
class ComponentInfo {
 public:
  // An info with no hooks, no required components and an empty required-by set.
  ComponentInfo(ComponentId id, ComponentDescriptor descriptor)
      : id_(id), descriptor_(std::move(descriptor)) {}

  [[nodiscard]] ComponentId id() const noexcept { return id_; }
  [[nodiscard]] const ComponentDescriptor& descriptor() const noexcept { return descriptor_; }
  [[nodiscard]] StorageType storage_type() const noexcept { return descriptor_.storage_type; }
  [[nodiscard]] const ValueOps& ops() const noexcept { return descriptor_.ops; }
  [[nodiscard]] DebugName name() const noexcept { return descriptor_.name; }
  [[nodiscard]] Layout layout() const noexcept { return descriptor_.ops.layout; }
  [[nodiscard]] bool is_mutable() const noexcept { return descriptor_.mutable_; }
  [[nodiscard]] bool is_send() const noexcept { return descriptor_.is_send; }
  [[nodiscard]] std::optional<TypeId> type_id() const noexcept { return descriptor_.type_id; }
  [[nodiscard]] std::optional<kelvra_reflect::TypeId> reflect_type_id() const noexcept {
    return descriptor_.reflect_type_id;
  }
  [[nodiscard]] ComponentCloneBehavior clone_behavior() const noexcept { return descriptor_.clone_behavior; }

  [[nodiscard]] const ComponentHooks& hooks() const noexcept { return hooks_; }
  [[nodiscard]] ComponentHooks& hooks_mut() noexcept { return hooks_; }

  [[nodiscard]] const RequiredComponents& required_components() const noexcept {
    return required_components_;
  }
  [[nodiscard]] RequiredComponents& required_components_mut() noexcept { return required_components_; }

  // The components that require this one; each comes after every member of
  // the set that it requires.
  [[nodiscard]] const platform::base::IndexSet<ComponentId>& required_by() const noexcept {
    return required_by_;
  }
  [[nodiscard]] platform::base::IndexSet<ComponentId>& required_by_mut() noexcept { return required_by_; }

 private:
  ComponentId id_;
  ComponentDescriptor descriptor_;
  ComponentHooks hooks_;
  RequiredComponents required_components_;
  platform::base::IndexSet<ComponentId> required_by_;
};

class ComponentsRegistrator;

// A registration whose id is reserved but which is not completed yet. Its
// completion registers the type under the reserved id exactly as a direct
// registration would.
class QueuedRegistration {
 public:
  using Completion =
      std::function<void(ComponentsRegistrator& registrator, ComponentId id, ComponentDescriptor descriptor)>;

  QueuedRegistration(ComponentId id, ComponentDescriptor descriptor, Completion completion)
      : id_(id), descriptor_(std::move(descriptor)), completion_(std::move(completion)) {}

  [[nodiscard]] ComponentId id() const noexcept { return id_; }
  [[nodiscard]] const ComponentDescriptor& descriptor() const noexcept { return descriptor_; }

  // Completes the registration; returns its id.
  ComponentId apply(ComponentsRegistrator& registrator) &&;

 private:
  ComponentId id_;
  ComponentDescriptor descriptor_;
  Completion completion_;
};

// Registrations waiting to be completed: components and resources keyed by
// their type index, and those without a C++ type in order.
struct QueuedComponents {
  platform::base::IndexMap<std::size_t, QueuedRegistration> components;
  platform::base::IndexMap<std::size_t, QueuedRegistration> resources;
  std::vector<QueuedRegistration> dynamic_registrations;

  [[nodiscard]] bool empty() const noexcept {
    return components.empty() && resources.empty() && dynamic_registrations.empty();
  }
};

// The registry of component and resource ids of one world. Infos are indexed
// by id; the maps from C++ types to ids are vectors indexed by the
// process-wide type index, so a lookup does no hashing.
class Components {
 public:
  Components() = default;
  Components(const Components&) = delete;
  Components& operator=(const Components&) = delete;
  Components(Components&& other) noexcept;
  Components& operator=(Components&& other) noexcept;
  ~Components() = default;

  // Installs a new info for `id`, growing the info list with empty slots and
  // replacing any info that was there.
  void register_component_inner(ComponentId id, ComponentDescriptor descriptor);

  // The info of `id`; absent for an id never reserved or not yet completed.
  [[nodiscard]] const ComponentInfo* get_info(ComponentId id) const noexcept {
    return id.value < infos_.size() && infos_[id.value] ? &*infos_[id.value] : nullptr;
  }
  [[nodiscard]] ComponentInfo* get_info_mut(ComponentId id) noexcept {
    return id.value < infos_.size() && infos_[id.value] ? &*infos_[id.value] : nullptr;
  }
  // Number of id slots.
  [[nodiscard]] std::size_t len() const noexcept { return infos_.size(); }
  [[nodiscard]] bool empty() const noexcept { return infos_.empty(); }

  // The id of a component type, completed or queued.
  [[nodiscard]] std::optional<ComponentId> get_id(TypeId type) const;
  // The id of a resource type, completed or queued.
  [[nodiscard]] std::optional<ComponentId> get_resource_id(TypeId type) const;
  // The ids of completed registrations only; never touch the queue.
  // The same as `get_valid_id`, without copying the id out: for hot lookups.
  [[nodiscard]] const ComponentId* find_valid_id(TypeId type) const noexcept {
    if (type.value >= component_ids_.size() || !component_ids_[type.value]) return nullptr;
    return &*component_ids_[type.value];
  }
  [[nodiscard]] std::optional<ComponentId> get_valid_id(TypeId type) const noexcept {
    return lookup(component_ids_, type);
  }
  [[nodiscard]] std::optional<ComponentId> get_valid_resource_id(TypeId type) const noexcept {
    return lookup(resource_ids_, type);
  }
  // Where the resource id of a type is kept, or null when the table does not
  // reach that far; for lookups that test the id in place.
  [[nodiscard]] const std::optional<ComponentId>* resource_id_slot(TypeId type) const noexcept {
    return type.value < resource_ids_.size() ? &resource_ids_[type.value] : nullptr;
  }

  template <class T>
  [[nodiscard]] std::optional<ComponentId> component_id() const {
    return get_id(kelvra_ecs::type_id<T>());
  }
  template <class T>
  [[nodiscard]] std::optional<ComponentId> resource_id() const {
    return get_resource_id(kelvra_ecs::type_id<T>());
  }

  // The name of a completed or queued registration.
  [[nodiscard]] std::optional<DebugName> get_name(ComponentId id) const;

  // The type-index → id maps, for components and for resources.
  [[nodiscard]] const std::vector<std::optional<ComponentId>>& component_map() const noexcept {
    return component_ids_;
  }
  [[nodiscard]] const std::vector<std::optional<ComponentId>>& resource_map() const noexcept {
    return resource_ids_;
  }

  // Adds `requiree` to the required-by set of every component in the full
  // list of `required_components`, in order; for a requiree being
  // registered, which no set holds yet. On failure it is in none of them.
  void register_required_by(ComponentId requiree, const RequiredComponents& required_components);

  // Adds at run time that `requiree` requires `required` (both registered),
  // and carries the new requirements to everything that requires `requiree`.
  // `requiree_in_archetype` tells whether some archetype already holds the
  // requiree. On failure nothing changes.
  platform::base::Expected<void, RequiredComponentsError> register_required_components(
      ComponentId requiree, ComponentId required, RequiredComponentConstructor constructor,
      bool requiree_in_archetype);

  // Runs `f(components, required_components)` on the required components of
  // `id` taken out of its info; they are put back afterwards, also when `f`
  // panics.
  template <class F>
  decltype(auto) required_components_scope(ComponentId id, F&& f);

  // The registration queue, for exclusive use.
  [[nodiscard]] QueuedComponents& queued_mut() noexcept { return queued_; }
  // True while queued registrations wait for completion (exclusive use).
  [[nodiscard]] bool has_queued_registrations() const noexcept { return !queued_.empty(); }

 private:
  friend class ComponentsRegistrator;

  static std::optional<ComponentId> lookup(const std::vector<std::optional<ComponentId>>& map,
                                           TypeId type) noexcept {
    return type.value < map.size() ? map[type.value] : std::nullopt;
  }
  static void enter(std::vector<std::optional<ComponentId>>& map, TypeId type, ComponentId id);
  ComponentInfo& info_or_panic(ComponentId id);
  // Undoes the first steps of a registration that failed: the info of `id`
  // and the entry of `type` in `map` (the component or the resource map).
  void forget_unfinished_registration(std::vector<std::optional<ComponentId>>& map, TypeId type,
                                      ComponentId id) noexcept;

  std::vector<std::optional<ComponentInfo>> infos_;
  std::vector<std::optional<ComponentId>> component_ids_;
  std::vector<std::optional<ComponentId>> resource_ids_;
  QueuedComponents queued_;
  mutable std::shared_mutex queued_lock_;
};

template <class F>
decltype(auto) Components::required_components_scope(ComponentId id, F&& f) {
  RequiredComponents taken = std::exchange(info_or_panic(id).required_components_mut(), RequiredComponents{});
  struct PutBack {
    Components& components;
    ComponentId id;
    RequiredComponents& value;
    ~PutBack() {
      if (ComponentInfo* info = components.get_info_mut(id))
        info->required_components_mut() = std::move(value);
    }
  } put_back{*this, id, taken};
  return std::invoke(std::forward<F>(f), *this, taken);
}

// The component id counter of a world: the next id to hand out.
class ComponentIds {
 public:
  // Takes the next id.
  ComponentId next() noexcept { return ComponentId{next_++}; }
  // The id `next` would hand out.
  [[nodiscard]] ComponentId peek() const noexcept { return ComponentId{next_}; }
  [[nodiscard]] std::size_t len() const noexcept { return next_; }

 private:
  std::size_t next_ = 0;
};

// The exclusive front that registers C++ types: the registry, the id counter
// and the stack of ids whose requirements are being registered at this
// moment (innermost last), which detects requirement cycles.
class ComponentsRegistrator {
 public:
  ComponentsRegistrator(Components& components, ComponentIds& ids) noexcept
      : components_(components), ids_(ids) {}
  ComponentsRegistrator(const ComponentsRegistrator&) = delete;
  ComponentsRegistrator& operator=(const ComponentsRegistrator&) = delete;

  [[nodiscard]] Components& components() noexcept { return components_; }
  [[nodiscard]] const Components& components() const noexcept { return components_; }
  [[nodiscard]] ComponentIds& ids() noexcept { return ids_; }
  [[nodiscard]] std::span<const ComponentId> recursion_stack() const noexcept { return recursion_stack_; }

  // The id of component type T, registering T (with its hooks and, through
  // its requirements, other types) first when needed. Panics on a
  // requirement cycle.
  template <class T>
  ComponentId register_component_checked();

  // The id of the resource type `type`; `make_descriptor()` describes it when
  // it is registered now.
  template <class F>
  ComponentId register_resource_with(TypeId type, F&& make_descriptor);
  template <class T>
  ComponentId register_resource() {
    return register_resource_with(kelvra_ecs::type_id<T>(), &resource_descriptor<T>);
  }
  // A resource that must stay on the thread that created it.
  template <class T>
  ComponentId register_non_send() {
    return register_resource_with(kelvra_ecs::type_id<T>(), &non_send_resource_descriptor<T>);
  }

  // A component without a C++ type, under the next id.
  ComponentId register_component_with_descriptor(ComponentDescriptor descriptor);

  // Completes every queued registration: components, then resources, then
  // those without a C++ type in order. Each leaves the queue once completed,
  // so a failure leaves it, and those not reached, queued.
  void apply_queued_registrations();

  // Registers a component type under `id`, reserved beforehand: installs the
  // info, enters the type, collects the requirements, records the
  // required-by sets and installs the hooks. All or nothing: on failure the
  // type is not registered (required types registered on the way stay).
  void register_component_unchecked(ComponentId id, TypeId type, ComponentRegistration registration);
  // Registers a resource type under `id`, reserved beforehand.
  void register_resource_unchecked(ComponentId id, TypeId type, ComponentDescriptor descriptor);

  // Adds at run time that T requires R, R built by `constructor`: registers
  // T, refuses with ArchetypeExists when `archetype_contains(T's id)`, then
  // registers R and adds the requirement.
  template <class T, class R, class F, class ArchetypeContains>
  platform::base::Expected<void, RequiredComponentsError> register_required_components_with(
      F&& constructor, ArchetypeContains&& archetype_contains);

 private:
  ComponentId register_component_slow(TypeId type, ComponentRegistration (*make)());
  ComponentId complete_queued(platform::base::IndexMap<std::size_t, QueuedRegistration>& queue, std::size_t type);
  std::optional<ComponentId> apply_queued_resource(TypeId type);

  Components& components_;
  ComponentIds& ids_;
  std::vector<ComponentId> recursion_stack_;
};

template <class T>
ComponentId ComponentsRegistrator::register_component_checked() {
  const TypeId type = kelvra_ecs::type_id<T>();
  if (const std::optional<ComponentId> id = components_.get_valid_id(type)) {
    if (!recursion_stack_.empty())
      enforce_no_required_components_recursion(components_, recursion_stack_, *id);
    return *id;
  }
  return register_component_slow(type, &component_registration<T>);
}

template <class F>
ComponentId ComponentsRegistrator::register_resource_with(TypeId type, F&& make_descriptor) {
  if (const std::optional<ComponentId> id = components_.get_valid_resource_id(type)) return *id;
  if (const std::optional<ComponentId> id = apply_queued_resource(type)) return *id;
  const ComponentId id = ids_.next();
  register_resource_unchecked(id, type, std::invoke(std::forward<F>(make_descriptor)));
  return id;
}

template <class T, class R, class F, class ArchetypeContains>
platform::base::Expected<void, RequiredComponentsError> ComponentsRegistrator::register_required_components_with(
    F&& constructor, ArchetypeContains&& archetype_contains) {
  const ComponentId requiree = register_component_checked<T>();
  if (std::invoke(std::forward<ArchetypeContains>(archetype_contains), requiree)) {
    return platform::base::Unexpected(RequiredComponentsError::archetype_exists(requiree));
  }
  const ComponentId required = register_component_checked<R>();
  return components_.register_required_components(
      requiree, required, RequiredComponentConstructor::make<R>(required, std::forward<F>(constructor)),
      false);
}

// Handed to a component type's `register_required_components` while the type
// is registered; each `require` adds one direct requirement, in order.
class RequiredComponentsRegistrar {
 public:
  RequiredComponentsRegistrar(ComponentsRegistrator& registrator, RequiredComponents& required) noexcept
      : registrator_(registrator), required_(required) {}

  // Requires R, built by value-initialisation.
  template <class R>
  void require() {
    static_assert(std::is_default_constructible_v<R>,
                  "require<R>() builds R{}; pass a constructor otherwise");
    require<R>([] { return R{}; });
  }
  // Requires R, built by `constructor` (takes nothing, returns an R).
  template <class R, class F>
  void require(F&& constructor) {
    const ComponentId id = registrator_.register_component_checked<R>();
    required_.register_by_id(id, registrator_.components(),
                             RequiredComponentConstructor::make<R>(id, std::forward<F>(constructor)));
  }

  [[nodiscard]] ComponentsRegistrator& registrator() noexcept { return registrator_; }

 private:
  ComponentsRegistrator& registrator_;
  RequiredComponents& required_;
};

}  // namespace kelvra_ecs
