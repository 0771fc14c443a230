#pragma once

// Reflection of the cascade types, module "kelvra_light::cascade".
//
// - `CascadeShadowConfig`: a struct of "bounds" (the list of f32), "overlap_proportion" and
//   "minimum_distance". Type data: pointer views, conversion, component operations, default.
// - `Cascade`: a struct of "world_from_cascade", "clip_from_cascade", "clip_from_world" (each a
//   `Mat4`) and "texel_size" (f32). Type data: pointer views, conversion, default. Its debug text
//   is the reflected struct form headed by its type path.
// - The cascade list is the core's growable list "std::Vec<kelvra_light::cascade::Cascade>".
// - `CascadesMap` is the tuple struct
//   "kelvra_ecs::entity::hash_map::EntityHashMap<std::Vec<kelvra_light::cascade::Cascade>>" (type
//   parameter "V") whose field 0 is its hash table, the map
//   "kelvra_platform::collections::HashMap<kelvra_ecs::entity::Entity, std::Vec<...>,
//   kelvra_ecs::entity::hash::EntityHash>" (type parameters "K" and "V"). Both are written out in
//   src/reflect/cascades_map_reflect.cpp; each registers pointer views and conversion.
// - `Cascades`: a struct of one field "cascades", the entity map. Type data: pointer views,
//   conversion, component operations, default. Its debug text is its own plain form.
// - The two records and the configuration convert from any struct, starting from their defaults
//   and taking each field that converts; the containers convert only when every part does. None
//   of them hashes, apart from the empty cascade list. Applying a map updates the lists of the
//   cameras it names in place, adds the cameras the map lacks and drops those it does not name; a
//   new entry whose key is no entity or whose value is no cascade list fails the application with
//   MismatchedTypes.
// Each of `CascadeShadowConfig`, `Cascade` and `Cascades` has a start-up registration node.

#include "kelvra_light/cascade.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_light::cascade {

inline constexpr kelvra_reflect::NamedPath CASCADES_TABLE_PATH =
    KELVRA_NAMED_PATH("kelvra_platform::collections", "HashMap");
inline constexpr kelvra_reflect::NamedPath CASCADES_MAP_PATH =
    KELVRA_NAMED_PATH("kelvra_ecs::entity::hash_map", "EntityHashMap");

// The one definition of each written-out reflection, in src/reflect/.
namespace map_reflect {
extern const kelvra_reflect::ReflectTable TABLE_TABLE;
extern const kelvra_reflect::ReflectTable MAP_TABLE;

const kelvra_reflect::TypeInfo& table_type_info();
const kelvra_reflect::TypeInfo& map_type_info();
std::optional<CascadesMap::Table> table_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<CascadesMap> map_from_reflect(kelvra_reflect::PartialReflectRef value);
}  // namespace map_reflect

KELVRA_REFLECT_STRUCT(CascadeShadowConfig, KELVRA_NAMED_PATH("kelvra_light::cascade", "CascadeShadowConfig"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug,
                      field("bounds", &CascadeShadowConfig::bounds),
                      field("overlap_proportion", &CascadeShadowConfig::overlap_proportion),
                      field("minimum_distance", &CascadeShadowConfig::minimum_distance))

KELVRA_REFLECT_STRUCT(Cascade, KELVRA_NAMED_PATH("kelvra_light::cascade", "Cascade"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone,
                      field("world_from_cascade", &Cascade::world_from_cascade),
                      field("clip_from_cascade", &Cascade::clip_from_cascade),
                      field("clip_from_world", &Cascade::clip_from_world), field("texel_size", &Cascade::texel_size))

}  // namespace kelvra_light::cascade

template <>
struct kelvra_reflect::TypePath<kelvra_light::CascadesMap::Table>
    : GenericTypePath<kelvra_light::CascadesMap::Table, kelvra_light::cascade::CASCADES_TABLE_PATH, kelvra_ecs::Entity,
                      kelvra_light::CascadeList, kelvra_ecs::EntityHash> {};
template <>
struct kelvra_reflect::Typed<kelvra_light::CascadesMap::Table> {
  static const TypeInfo& type_info() { return kelvra_light::cascade::map_reflect::table_type_info(); }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_light::CascadesMap::Table> {
  static constexpr const ReflectTable* get() { return &kelvra_light::cascade::map_reflect::TABLE_TABLE; }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_light::CascadesMap::Table> {
  static std::optional<kelvra_light::CascadesMap::Table> from_reflect(PartialReflectRef value) {
    return kelvra_light::cascade::map_reflect::table_from_reflect(value);
  }
};

template <>
struct kelvra_reflect::TypePath<kelvra_light::CascadesMap>
    : GenericTypePath<kelvra_light::CascadesMap, kelvra_light::cascade::CASCADES_MAP_PATH, kelvra_light::CascadeList> {};
template <>
struct kelvra_reflect::Typed<kelvra_light::CascadesMap> {
  static const TypeInfo& type_info() { return kelvra_light::cascade::map_reflect::map_type_info(); }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_light::CascadesMap> {
  static constexpr const ReflectTable* get() { return &kelvra_light::cascade::map_reflect::MAP_TABLE; }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_light::CascadesMap> {
  static std::optional<kelvra_light::CascadesMap> from_reflect(PartialReflectRef value) {
    return kelvra_light::cascade::map_reflect::map_from_reflect(value);
  }
};

namespace kelvra_light::cascade {

KELVRA_REFLECT_STRUCT(Cascades, KELVRA_NAMED_PATH("kelvra_light::cascade", "Cascades"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug,
                      field("cascades", &Cascades::cascades))

}  // namespace kelvra_light::cascade

// The registrations, written out in src/reflect/: declared before any is defined, since they
// register one another.
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::CascadeShadowConfig>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::CascadeShadowConfig> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::CascadesMap::Table> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::CascadesMap> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::Cascades>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::Cascades> {
  static TypeRegistration get_type_registration();
};
