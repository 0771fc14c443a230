#pragma once

// Reflection of the directional navigation data, module "kelvra_input_focus::directional_navigation".
//
// - `NavNeighbors`: a struct of one field "neighbors", the array of eight optional entities
//   ("[std::Option<kelvra_ecs::entity::Entity>; 8]", the core's array reflection: applying another
//   length is `DifferentSize`, cloning it alone is `NotImplemented`). Type data: pointer views,
//   conversion, default; it registers the array, which registers the optional entity.
// - `NavNeighborsMap` is the tuple struct
//   "kelvra_ecs::entity::hash_map::EntityHashMap<kelvra_input_focus::directional_navigation::NavNeighbors>"
//   (type parameter "V"), whose field 0 is its hash table, the map
//   "kelvra_platform::collections::HashMap<kelvra_ecs::entity::Entity, ...::NavNeighbors,
//   kelvra_ecs::entity::hash::EntityHash>" (type parameters "K" and "V"). Both are written out in
//   src/reflect/nav_neighbors_map_reflect.cpp; each registers pointer views and conversion, the
//   entity map its table, the table `Entity` and then `NavNeighbors`.
// - `DirectionalNavigationMap`: a struct of one field "neighbors", the entity map. Type data:
//   pointer views, conversion, resource operations, default.
// - Both structs compare equal by reflection only to a concrete value of their own type with equal
//   content, print their own debug text, clone by copy and have no hash. Each converts from any
//   struct, starting from its default and taking "neighbors" when it converts. Each has a start-up
//   registration node; the containers enter as field types.

#include "kelvra_input_focus/directional_navigation.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_input_focus::directional_navigation {

inline constexpr kelvra_reflect::NamedPath NEIGHBORS_TABLE_PATH =
    KELVRA_NAMED_PATH("kelvra_platform::collections", "HashMap");
inline constexpr kelvra_reflect::NamedPath NEIGHBORS_MAP_PATH =
    KELVRA_NAMED_PATH("kelvra_ecs::entity::hash_map", "EntityHashMap");

// The one definition of each written-out reflection, in src/reflect/.
namespace map_reflect {
extern const kelvra_reflect::ReflectTable TABLE_TABLE;
extern const kelvra_reflect::ReflectTable MAP_TABLE;

const kelvra_reflect::TypeInfo& table_type_info();
const kelvra_reflect::TypeInfo& map_type_info();
std::optional<NavNeighborsMap::Table> table_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<NavNeighborsMap> map_from_reflect(kelvra_reflect::PartialReflectRef value);
}  // namespace map_reflect

inline constexpr kelvra_reflect::Traits NAVIGATION_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone |
    kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_STRUCT(NavNeighbors,
                      KELVRA_NAMED_PATH("kelvra_input_focus::directional_navigation", "NavNeighbors"),
                      NAVIGATION_TRAITS, field("neighbors", &NavNeighbors::neighbors))

}  // namespace kelvra_input_focus::directional_navigation

template <>
struct kelvra_reflect::TypePath<kelvra_input_focus::NavNeighborsMap::Table>
    : GenericTypePath<kelvra_input_focus::NavNeighborsMap::Table,
                      kelvra_input_focus::directional_navigation::NEIGHBORS_TABLE_PATH, kelvra_ecs::Entity,
                      kelvra_input_focus::NavNeighbors, kelvra_ecs::EntityHash> {};
template <>
struct kelvra_reflect::Typed<kelvra_input_focus::NavNeighborsMap::Table> {
  static const TypeInfo& type_info() {
    return kelvra_input_focus::directional_navigation::map_reflect::table_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_input_focus::NavNeighborsMap::Table> {
  static constexpr const ReflectTable* get() {
    return &kelvra_input_focus::directional_navigation::map_reflect::TABLE_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_input_focus::NavNeighborsMap::Table> {
  static std::optional<kelvra_input_focus::NavNeighborsMap::Table> from_reflect(PartialReflectRef value) {
    return kelvra_input_focus::directional_navigation::map_reflect::table_from_reflect(value);
  }
};

template <>
struct kelvra_reflect::TypePath<kelvra_input_focus::NavNeighborsMap>
    : GenericTypePath<kelvra_input_focus::NavNeighborsMap,
                      kelvra_input_focus::directional_navigation::NEIGHBORS_MAP_PATH,
                      kelvra_input_focus::NavNeighbors> {};
template <>
struct kelvra_reflect::Typed<kelvra_input_focus::NavNeighborsMap> {
  static const TypeInfo& type_info() {
    return kelvra_input_focus::directional_navigation::map_reflect::map_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_input_focus::NavNeighborsMap> {
  static constexpr const ReflectTable* get() {
    return &kelvra_input_focus::directional_navigation::map_reflect::MAP_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_input_focus::NavNeighborsMap> {
  static std::optional<kelvra_input_focus::NavNeighborsMap> from_reflect(PartialReflectRef value) {
    return kelvra_input_focus::directional_navigation::map_reflect::map_from_reflect(value);
  }
};

namespace kelvra_input_focus::directional_navigation {

KELVRA_REFLECT_STRUCT(DirectionalNavigationMap,
                      KELVRA_NAMED_PATH("kelvra_input_focus::directional_navigation",
                                        "DirectionalNavigationMap"),
                      NAVIGATION_TRAITS, field("neighbors", &DirectionalNavigationMap::neighbors))

}  // namespace kelvra_input_focus::directional_navigation

// The registrations, written out in src/reflect/: declare all four before any is defined, since
// they register one another.
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::NavNeighbors>
    : kelvra_reflect::DeclaredRegistration<kelvra_input_focus::NavNeighbors> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::NavNeighborsMap::Table> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::NavNeighborsMap> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::DirectionalNavigationMap>
    : kelvra_reflect::DeclaredRegistration<kelvra_input_focus::DirectionalNavigationMap> {
  static TypeRegistration get_type_registration();
};
