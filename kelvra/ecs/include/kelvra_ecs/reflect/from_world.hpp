#pragma once

#include "kelvra_ecs/entity/entity_mapper.hpp"

#include <kelvra_reflect/errors.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/expected.hpp>

#include <concepts>
#include <cstdint>
#include <string>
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

// Why a reflected value could not become a value of a registered type, or be applied to one.
struct ReflectValueError {
  enum class Kind : std::uint8_t {
    // No FromReflect that takes the value, and neither a default nor a world to build one from.
    NoWayToBuild,
    // The value does not apply to the default, world-built or stored value.
    NotApplied,
    // A record of the type built a value of another type.
    OtherType,
  };

  Kind kind;
  // The type built or applied to.
  std::string type_path;
  // Where inside the value the failure lies: the first part that does not become a value of its
  // declared type, as a dotted path of field names, positions and variant names ("color.Srgba.0",
  // "2.translation"); empty when no single part is at fault.
  std::string field;
  // What went wrong: the apply error's text, or what the construction lacked.
  std::string reason;
  // The message the unconditional forms stop with.
  std::string stop_message;

  // "`{type}`: {reason}", with " (at `{field}`)" before the colon when a part is at fault.
  [[nodiscard]] std::string to_string() const;
};

// The outcome of writing a reflected value into a world: nothing, or why the value was refused.
using ValueResult = platform::base::Expected<void, ReflectValueError>;

// The type-erased core of from_reflect_with_fallback: tries the registration
// of `type` for, in this order, FromReflect on `value`; a default value with
// `value` applied; a value built from `world` with `value` applied. Fails when
// the registration offers none of the three (or FromReflect refused and the
// other two are missing), when `value` does not apply, and when a record
// builds a value of another type. `name` names the type in the messages.
[[nodiscard]] platform::base::Expected<kelvra_reflect::ReflectBox, ReflectValueError>
try_from_reflect_with_fallback_erased(kelvra_reflect::PartialReflectRef value, World& world,
                                      const kelvra_reflect::TypeRegistry& registry, kelvra_reflect::TypeId type,
                                      std::string_view name);
// The same, stopping with the error's `stop_message` where that one fails.
[[nodiscard]] kelvra_reflect::ReflectBox from_reflect_with_fallback_erased(kelvra_reflect::PartialReflectRef value,
                                                                          World& world,
                                                                          const kelvra_reflect::TypeRegistry& registry,
                                                                          kelvra_reflect::TypeId type,
                                                                          std::string_view name);

// The error of `try_apply` of `value` onto `target` (a value of `type_path`), with the part at
// fault located through the registry's records.
[[nodiscard]] ReflectValueError not_applied(const kelvra_reflect::ApplyError& error, std::string_view type_path,
                                            kelvra_reflect::PartialReflectRef value, kelvra_reflect::TypeId type,
                                            const kelvra_reflect::TypeRegistry& registry);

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
