#pragma once

#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/entity/entity_ref.hpp"
#include "kelvra_ecs/entity/filtered_entity.hpp"
#include "kelvra_ecs/reflect/from_world.hpp"
#include "kelvra_ecs/reflect/mut_reflect.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>
#include <utility>

// The component type data: a table of functions, made per component type,
// through which code that knows a component only by its registration inserts,
// applies, removes, reads, writes, remaps, copies and registers it.
namespace kelvra_ecs::reflect {

// What the shared implementation needs to know of one component type C.
struct ComponentFacts {
  TypeId (*ecs_type)() noexcept;
  kelvra_reflect::TypeId reflect_type;
  const kelvra_reflect::ReflectTable* table;
  StorageType storage;
  bool is_mutable;
  std::string_view (*type_path)();
  std::string_view (*short_type_path)();
  // Remaps the entities inside the C at `value`; null for a C that holds none.
  void (*map_entities)(void* value, EntityMapper& mapper);
  // Inserts the C at `value` (moved out of it), replacing one the entity has.
  void (*insert)(EntityWorldMut& entity, void* value, RelationshipHookMode mode);
  // Removes C when the entity has it.
  void (*remove)(EntityWorldMut& entity);
};

namespace component_detail {

template <class C>
void map_entities_of(void* value, EntityMapper& mapper) {
  static_cast<C*>(value)->map_entities(mapper);
}

template <class C>
void insert_of(EntityWorldMut& entity, void* value, RelationshipHookMode mode) {
  entity.insert_with_caller(std::move(*static_cast<C*>(value)), InsertPolicy::ReplaceExisting, mode);
}

template <class C>
void remove_of(EntityWorldMut& entity) {
  entity.remove<C>();
}

template <class C>
constexpr auto map_entities_fn() -> void (*)(void*, EntityMapper&) {
  if constexpr (requires(C& value, EntityMapper& mapper) { value.map_entities(mapper); }) {
    return &map_entities_of<C>;
  } else {
    return nullptr;
  }
}

template <class C>
constexpr ComponentFacts facts_of() {
  return ComponentFacts{
      .ecs_type = &type_id<C>,
      .reflect_type = kelvra_reflect::type_id_of<C>(),
      .table = kelvra_reflect::ReflectTableOf<C>::get(),
      .storage = component_storage_type<C>(),
      .is_mutable = component_is_mutable<C>(),
      .type_path = &kelvra_reflect::TypePath<C>::type_path,
      .short_type_path = &kelvra_reflect::TypePath<C>::short_type_path,
      .map_entities = map_entities_fn<C>(),
      .insert = &insert_of<C>,
      .remove = &remove_of<C>,
  };
}

template <class C>
inline constexpr ComponentFacts FACTS = facts_of<C>();

// The shared implementation of the eleven functions. The ones that build or apply a value report a
// value they cannot build or apply; a despawned entity, a missing component and an immutable one
// stay stops, since no value can cause them.
ValueResult insert(const ComponentFacts& facts, EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
                   const kelvra_reflect::TypeRegistry& registry);
ValueResult apply(const ComponentFacts& facts, EntityMut entity, kelvra_reflect::PartialReflectRef value,
                  const kelvra_reflect::TypeRegistry* registry);
ValueResult apply_or_insert_mapped(const ComponentFacts& facts, EntityWorldMut& entity,
                                   kelvra_reflect::PartialReflectRef value,
                                   const kelvra_reflect::TypeRegistry& registry, EntityMapper& mapper,
                                   RelationshipHookMode mode);
void remove(const ComponentFacts& facts, EntityWorldMut& entity);
bool contains(const ComponentFacts& facts, const FilteredEntityRef& entity);
std::optional<kelvra_reflect::ReflectRef> reflect(const ComponentFacts& facts, const FilteredEntityRef& entity);
std::optional<MutReflect> reflect_mut(const ComponentFacts& facts, FilteredEntityMut& entity);
void map_entities(const ComponentFacts& facts, kelvra_reflect::ReflectMut value, EntityMapper& mapper);
std::optional<MutReflect> reflect_unchecked_mut(const ComponentFacts& facts, UnsafeEntityCell entity);
ValueResult copy(const ComponentFacts& facts, const World& source_world, World& destination_world, Entity source,
                 Entity destination, const kelvra_reflect::TypeRegistry& registry);

// Stops with the error's `stop_message`: the unconditional forms below.
void stop_on_error(ValueResult result);

}  // namespace component_detail

// Eleven function addresses, all made for one component type; copyable, owns nothing.
//
// The functions that build or apply a value come in two forms, as `apply` and `try_apply` do for a
// reflected value: the `try_` form reports a value it cannot build or apply
// (`ReflectValueError`, naming the type and the part at fault), the other stops the program with
// the error's message. Code that writes values from outside (scene files) uses the `try_` forms.
struct ReflectComponent {
  ValueResult (*insert_fn)(EntityWorldMut&, kelvra_reflect::PartialReflectRef, const kelvra_reflect::TypeRegistry&);
  // The registry, when given, locates the part of a value that does not apply.
  ValueResult (*apply_fn)(EntityMut, kelvra_reflect::PartialReflectRef, const kelvra_reflect::TypeRegistry*);
  ValueResult (*apply_or_insert_mapped_fn)(EntityWorldMut&, kelvra_reflect::PartialReflectRef,
                                           const kelvra_reflect::TypeRegistry&, EntityMapper&, RelationshipHookMode);
  void (*remove_fn)(EntityWorldMut&);
  bool (*contains_fn)(const FilteredEntityRef&);
  std::optional<kelvra_reflect::ReflectRef> (*reflect_fn)(const FilteredEntityRef&);
  std::optional<MutReflect> (*reflect_mut_fn)(FilteredEntityMut&);
  void (*map_entities_fn)(kelvra_reflect::ReflectMut, EntityMapper&);
  std::optional<MutReflect> (*reflect_unchecked_mut_fn)(UnsafeEntityCell);
  ValueResult (*copy_fn)(const World&, World&, Entity, Entity, const kelvra_reflect::TypeRegistry&);
  ComponentId (*register_component_fn)(World&);

  // Builds a C from `value` (from_reflect_with_fallback) and inserts it,
  // replacing a C the entity has; the relationship hooks run.
  void insert(EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
              const kelvra_reflect::TypeRegistry& registry) const {
    component_detail::stop_on_error(insert_fn(entity, value, registry));
  }
  [[nodiscard]] ValueResult try_insert(EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
                                       const kelvra_reflect::TypeRegistry& registry) const {
    return insert_fn(entity, value, registry);
  }
  // Marks the entity's C changed, then applies `value` to it. Stops when the
  // entity lacks C, when the value does not apply and for an immutable C.
  void apply(EntityMut entity, kelvra_reflect::PartialReflectRef value) const {
    component_detail::stop_on_error(apply_fn(entity, value, nullptr));
  }
  // Reports a value that does not apply (the fields before the failing one keep their new values);
  // the other stops remain.
  [[nodiscard]] ValueResult try_apply(EntityMut entity, kelvra_reflect::PartialReflectRef value,
                                      const kelvra_reflect::TypeRegistry& registry) const {
    return apply_fn(entity, value, &registry);
  }
  // Applies to the entity's C and remaps it, or builds, remaps and inserts a
  // new C with `mode`; an immutable C is always built and inserted.
  void apply_or_insert_mapped(EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
                              const kelvra_reflect::TypeRegistry& registry, EntityMapper& mapper,
                              RelationshipHookMode mode) const {
    component_detail::stop_on_error(apply_or_insert_mapped_fn(entity, value, registry, mapper, mode));
  }
  [[nodiscard]] ValueResult try_apply_or_insert_mapped(EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
                                                       const kelvra_reflect::TypeRegistry& registry,
                                                       EntityMapper& mapper, RelationshipHookMode mode) const {
    return apply_or_insert_mapped_fn(entity, value, registry, mapper, mode);
  }
  void remove(EntityWorldMut& entity) const { remove_fn(entity); }
  // Whether the entity has C (registered or queued); the access set is not consulted.
  [[nodiscard]] bool contains(const FilteredEntityRef& entity) const { return contains_fn(entity); }
  [[nodiscard]] std::optional<kelvra_reflect::ReflectRef> reflect(const FilteredEntityRef& entity) const {
    return reflect_fn(entity);
  }
  [[nodiscard]] std::optional<MutReflect> reflect_mut(FilteredEntityMut& entity) const {
    return reflect_mut_fn(entity);
  }
  void map_entities(kelvra_reflect::ReflectMut value, EntityMapper& mapper) const { map_entities_fn(value, mapper); }
  // No access check: the caller holds exclusive access to C on that entity.
  [[nodiscard]] std::optional<MutReflect> reflect_unchecked_mut(UnsafeEntityCell entity) const {
    return reflect_unchecked_mut_fn(entity);
  }
  // Builds a new C from the source entity's and inserts it into the
  // destination entity; the entities inside are not remapped.
  void copy(const World& source_world, World& destination_world, Entity source, Entity destination,
            const kelvra_reflect::TypeRegistry& registry) const {
    component_detail::stop_on_error(copy_fn(source_world, destination_world, source, destination, registry));
  }
  [[nodiscard]] ValueResult try_copy(const World& source_world, World& destination_world, Entity source,
                                     Entity destination, const kelvra_reflect::TypeRegistry& registry) const {
    return copy_fn(source_world, destination_world, source, destination, registry);
  }
  ComponentId register_component(World& world) const { return register_component_fn(world); }

  template <ComponentType C>
  requires kelvra_reflect::Reflected<C>
  static ReflectComponent from_type() {
    using namespace component_detail;
    return ReflectComponent{
        .insert_fn = [](EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
                        const kelvra_reflect::TypeRegistry& registry) {
          return component_detail::insert(FACTS<C>, entity, value, registry);
        },
        .apply_fn = [](EntityMut entity, kelvra_reflect::PartialReflectRef value,
                       const kelvra_reflect::TypeRegistry* registry) {
          return component_detail::apply(FACTS<C>, entity, value, registry);
        },
        .apply_or_insert_mapped_fn =
            [](EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
               const kelvra_reflect::TypeRegistry& registry, EntityMapper& mapper, RelationshipHookMode mode) {
              return component_detail::apply_or_insert_mapped(FACTS<C>, entity, value, registry, mapper, mode);
            },
        .remove_fn = [](EntityWorldMut& entity) { component_detail::remove(FACTS<C>, entity); },
        .contains_fn = [](const FilteredEntityRef& entity) { return component_detail::contains(FACTS<C>, entity); },
        .reflect_fn = [](const FilteredEntityRef& entity) { return component_detail::reflect(FACTS<C>, entity); },
        .reflect_mut_fn = [](FilteredEntityMut& entity) { return component_detail::reflect_mut(FACTS<C>, entity); },
        .map_entities_fn = [](kelvra_reflect::ReflectMut value,
                              EntityMapper& mapper) { component_detail::map_entities(FACTS<C>, value, mapper); },
        .reflect_unchecked_mut_fn =
            [](UnsafeEntityCell entity) { return component_detail::reflect_unchecked_mut(FACTS<C>, entity); },
        .copy_fn = [](const World& source_world, World& destination_world, Entity source, Entity destination,
                      const kelvra_reflect::TypeRegistry& registry) {
          return component_detail::copy(FACTS<C>, source_world, destination_world, source, destination, registry);
        },
        .register_component_fn = [](World& world) { return world.register_component<C>(); },
    };
  }
};

// The registration of a reflected component with a default value: the pointer views, conversion
// from reflected data, the component functions and the default, in that order.
template <class C>
kelvra_reflect::TypeRegistration default_component_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<C>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<C>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<C>());
  registration.insert(ReflectComponent::from_type<C>());
  registration.insert(kelvra_reflect::ReflectDefault::from_type<C>());
  return registration;
}

}  // namespace kelvra_ecs::reflect
