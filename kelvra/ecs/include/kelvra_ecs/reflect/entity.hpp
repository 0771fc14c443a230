#pragma once

#include "kelvra_ecs/entity/entity.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/serial/form.hpp>


#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The reflection of the entity id, its two halves, the entity hasher and the
// entity sets.
//
// - `Entity` ("kelvra_ecs::entity::Entity"), `EntityRow` and `EntityGeneration`
//   are opaque values. Their operation tables are written out in
//   src/reflect/entity_values.cpp: the hash feeds the type id and then the
//   bits (all 64 of an entity, the stored 32 of a row, the generation), and
//   the debug forms are "5v1" / "PLACEHOLDER", "EntityRow(5)" and
//   "EntityGeneration(1)" (the numbers in hexadecimal under a hexadecimal
//   request). Only `Entity` is written and read: see Form<Entity> below.
// - `EntityHash` ("kelvra_ecs::entity::hash::EntityHash") is a struct without
//   fields; its operations are the generated ones.
// - `EntitySet`, the hash set of entities under the entity hash, is the set
//   "kelvra_platform::collections::HashSet<Entity, EntityHash>" and
//   `EntityHashSet` ("kelvra_ecs::entity::hash_set::EntityHashSet") the tuple
//   struct whose one field is that set; both are written out in
//   src/reflect/entity_sets.cpp.
// - The growable array of entities is the core's `std::vector<Entity>`
//   ("std::Vec<kelvra_ecs::entity::Entity>"); an item appended by a patch that
//   is no entity fails the patch with MismatchedTypes.
namespace kelvra_ecs {

// Hash and debug form come with the written-out table, not from the type.
KELVRA_REFLECT_OPAQUE(Entity, KELVRA_NAMED_PATH("kelvra_ecs::entity", "Entity"),
                      Traits::Clone | Traits::PartialEq)
KELVRA_REFLECT_OPAQUE(EntityRow, KELVRA_NAMED_PATH("kelvra_ecs::entity", "EntityRow"),
                      Traits::Clone | Traits::PartialEq)
KELVRA_REFLECT_OPAQUE(EntityGeneration, KELVRA_NAMED_PATH("kelvra_ecs::entity", "EntityGeneration"),
                      Traits::Clone | Traits::PartialEq)
KELVRA_REFLECT_STRUCT(EntityHash, KELVRA_NAMED_PATH("kelvra_ecs::entity::hash", "EntityHash"),
                      Traits::Default | Traits::Clone)

}  // namespace kelvra_ecs

namespace kelvra_ecs::reflect {

// The set inside EntityHashSet.
using EntitySet = entity_table::Set<Entity, EntityKeyBits>;

inline constexpr kelvra_reflect::NamedPath ENTITY_SET_PATH =
    KELVRA_NAMED_PATH("kelvra_platform::collections", "HashSet");
inline constexpr kelvra_reflect::NamedPath ENTITY_HASH_SET_PATH =
    KELVRA_NAMED_PATH("kelvra_ecs::entity::hash_set", "EntityHashSet");

// The one definition of each written-out reflection, in src/reflect/.
namespace entity_reflect {
extern const kelvra_reflect::ReflectTable ENTITY_TABLE;
extern const kelvra_reflect::ReflectTable ROW_TABLE;
extern const kelvra_reflect::ReflectTable GENERATION_TABLE;
extern const kelvra_reflect::ReflectTable SET_TABLE;
extern const kelvra_reflect::ReflectTable HASH_SET_TABLE;

const kelvra_reflect::TypeInfo& set_type_info();
const kelvra_reflect::TypeInfo& hash_set_type_info();
std::optional<EntitySet> set_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<EntityHashSet> hash_set_from_reflect(kelvra_reflect::PartialReflectRef value);
}  // namespace entity_reflect

}  // namespace kelvra_ecs::reflect

namespace kelvra_reflect {

template <>
struct ReflectTableOf<kelvra_ecs::Entity> {
  static constexpr const ReflectTable* get() { return &kelvra_ecs::reflect::entity_reflect::ENTITY_TABLE; }
};
// Applying a longer list onto a list of entities answers an extra item that is
// no entity with MismatchedTypes, as the other patched lists do.
template <>
struct ListAppendReportsMismatch<kelvra_ecs::Entity> : std::true_type {};

template <>
struct ReflectTableOf<kelvra_ecs::EntityRow> {
  static constexpr const ReflectTable* get() { return &kelvra_ecs::reflect::entity_reflect::ROW_TABLE; }
};
template <>
struct ReflectTableOf<kelvra_ecs::EntityGeneration> {
  static constexpr const ReflectTable* get() {
    return &kelvra_ecs::reflect::entity_reflect::GENERATION_TABLE;
  }
};

// "kelvra_platform::collections::HashSet<kelvra_ecs::entity::Entity, kelvra_ecs::entity::hash::EntityHash>",
// short "HashSet<Entity, EntityHash>".
template <>
struct TypePath<kelvra_ecs::reflect::EntitySet>
    : GenericTypePath<kelvra_ecs::reflect::EntitySet, kelvra_ecs::reflect::ENTITY_SET_PATH,
                      kelvra_ecs::Entity, kelvra_ecs::EntityHash> {};
template <>
struct Typed<kelvra_ecs::reflect::EntitySet> {
  static const TypeInfo& type_info() { return kelvra_ecs::reflect::entity_reflect::set_type_info(); }
};
template <>
struct ReflectTableOf<kelvra_ecs::reflect::EntitySet> {
  static constexpr const ReflectTable* get() { return &kelvra_ecs::reflect::entity_reflect::SET_TABLE; }
};
template <>
struct FromReflect<kelvra_ecs::reflect::EntitySet> {
  static std::optional<kelvra_ecs::reflect::EntitySet> from_reflect(PartialReflectRef value) {
    return kelvra_ecs::reflect::entity_reflect::set_from_reflect(value);
  }
};

template <>
struct TypePath<kelvra_ecs::EntityHashSet> : NamedTypePath<kelvra_ecs::reflect::ENTITY_HASH_SET_PATH> {};
template <>
struct Typed<kelvra_ecs::EntityHashSet> {
  static const TypeInfo& type_info() { return kelvra_ecs::reflect::entity_reflect::hash_set_type_info(); }
};
template <>
struct ReflectTableOf<kelvra_ecs::EntityHashSet> {
  static constexpr const ReflectTable* get() { return &kelvra_ecs::reflect::entity_reflect::HASH_SET_TABLE; }
};
template <>
struct FromReflect<kelvra_ecs::EntityHashSet> {
  static std::optional<kelvra_ecs::EntityHashSet> from_reflect(PartialReflectRef value) {
    return kelvra_ecs::reflect::entity_reflect::hash_set_from_reflect(value);
  }
};

}  // namespace kelvra_reflect

// The registrations, written out in src/reflect/entity_registrations.cpp:
//   Entity            views, conversion, writing, reading; no dependencies
//   EntityRow         views, conversion
//   EntityGeneration  views, conversion
//   EntityHash        views, conversion, default
//   EntitySet         views, conversion; registers Entity
//   EntityHashSet     views, conversion; registers EntitySet
// The growable array of entities keeps the core's container registration
// (views, conversion; registers Entity).
#define KELVRA_ECS_ENTITY_REGISTRATION(...)                                  \
  template <>                                                                \
  struct kelvra_reflect::GetTypeRegistration<__VA_ARGS__> {                  \
    static ::kelvra_reflect::TypeRegistration get_type_registration();       \
    static void register_type_dependencies(::kelvra_reflect::TypeRegistry&); \
  }
KELVRA_ECS_ENTITY_REGISTRATION(kelvra_ecs::Entity);
KELVRA_ECS_ENTITY_REGISTRATION(kelvra_ecs::EntityRow);
KELVRA_ECS_ENTITY_REGISTRATION(kelvra_ecs::EntityGeneration);
KELVRA_ECS_ENTITY_REGISTRATION(kelvra_ecs::EntityHash);
KELVRA_ECS_ENTITY_REGISTRATION(kelvra_ecs::reflect::EntitySet);
KELVRA_ECS_ENTITY_REGISTRATION(kelvra_ecs::EntityHashSet);
#undef KELVRA_ECS_ENTITY_REGISTRATION

// The written form of an entity: its 64 bits as one unsigned integer. A number
// whose low half is 0 names no entity and is refused.
template <>
struct platform::serial::Form<kelvra_ecs::Entity> {
  static Status write(const kelvra_ecs::Entity& value, Writer& writer) {
    return Form<std::uint64_t>::write(kelvra_ecs::serialize_entity(value), writer);
  }
  static Result<kelvra_ecs::Entity> read(Reader& reader) {
    Result<std::uint64_t> bits = Form<std::uint64_t>::read(reader);
    if (!bits) return fail(std::move(bits).error());
    std::optional<kelvra_ecs::Entity> entity = kelvra_ecs::Entity::try_from_u64(*bits);
    if (!entity) return fail(Error::custom(std::string(kelvra_ecs::INVALID_ENTITY_MESSAGE)));
    return *entity;
  }
};
