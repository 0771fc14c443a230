#pragma once

#include "kelvra_ecs/entity/entity_mapper.hpp"

#include <kelvra_reflect/type/type_data.hpp>

#include <concepts>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kelvra_reflect {
class TypeRegistry;
}  // namespace kelvra_reflect

// Building values of registered types from reflected data, and the two small
// type-data records that go with it: construction from a world and remapping
// the entities inside a reflected value.
namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_ecs::reflect {

// A type that builds itself from a world (`static T from_world(World&)`) or,
// lacking that, by value initialisation, as resources are initialised.
template <class T>
concept BuildsFromWorld = requires(World& world) {
  { T::from_world(world) } -> std::same_as<T>;
} || std::is_default_constructible_v<T>;

// Builds a value of its type from a world, as an owned reflected value.
struct ReflectFromWorld {
  kelvra_reflect::ReflectBox (*from_world_fn)(World&);

  [[nodiscard]] kelvra_reflect::ReflectBox from_world(World& world) const { return from_world_fn(world); }

  template <kelvra_reflect::Reflected T>
  requires BuildsFromWorld<T>
  static ReflectFromWorld from_type() {
    return ReflectFromWorld{.from_world_fn = [](World& world) {
      if constexpr (requires { T::from_world(world); }) {
        return kelvra_reflect::reflect_box(T::from_world(world));
      } else {
        (void)world;
        return kelvra_reflect::reflect_box(T{});
      }
    }};
  }
};

// Replaces every entity inside a reflected value of its type with the
// mapper's answer. Stops with the absent-value message for a value of another
// type.
struct ReflectMapEntities {
  void (*map_entities_fn)(kelvra_reflect::ReflectMut, EntityMapper&);

  void map_entities(kelvra_reflect::ReflectMut value, EntityMapper& mapper) const { map_entities_fn(value, mapper); }

  template <kelvra_reflect::Reflected T>
  requires requires(T& value, EntityMapper& mapper) { value.map_entities(mapper); }
  static ReflectMapEntities from_type() {
    return ReflectMapEntities{.map_entities_fn = [](kelvra_reflect::ReflectMut value, EntityMapper& mapper) {
      T* typed = value.downcast_mut<T>();
      if (typed == nullptr) panic_absent();
      typed->map_entities(mapper);
    }};
  }

  [[noreturn]] static void panic_absent();
};

// The type-erased core of from_reflect_with_fallback: tries the registration
// of `type` for, in this order, FromReflect on `value`; a default value with
// `value` applied; a value built from `world` with `value` applied. Stops when
// the registration offers none of the three (or FromReflect refused and the
// other two are missing), when `value` does not apply, and when a record
// builds a value of another type. `name` names the type in those messages.
[[nodiscard]] kelvra_reflect::ReflectBox from_reflect_with_fallback_erased(kelvra_reflect::PartialReflectRef value,
                                                                          World& world,
                                                                          const kelvra_reflect::TypeRegistry& registry,
                                                                          kelvra_reflect::TypeId type,
                                                                          std::string_view name);

// Stops with the standard message for a result that had to be a success.
[[noreturn]] void panic_unexpected_failure();

// A T built from a reflected value through T's registration (see the core).
template <kelvra_reflect::Reflected T>
[[nodiscard]] T from_reflect_with_fallback(kelvra_reflect::PartialReflectRef value, World& world,
                                           const kelvra_reflect::TypeRegistry& registry) {
  auto taken = kelvra_reflect::take<T>(from_reflect_with_fallback_erased(
      value, world, registry, kelvra_reflect::type_id_of<T>(), kelvra_reflect::TypePath<T>::type_path()));
  if (!taken) panic_unexpected_failure();
  return std::move(*taken);
}

}  // namespace kelvra_ecs::reflect
