#pragma once

// Reflection of the components that refer to other entities: the hierarchy
// links ChildOf and Children and the observer list ObservedBy.
//
// - Each is a tuple struct of one field: ChildOf "kelvra_ecs::hierarchy::ChildOf"
//   (the parent Entity), Children "kelvra_ecs::hierarchy::Children" and
//   ObservedBy "kelvra_ecs::observer::distributed_storage::ObservedBy" (a
//   vector of entities). None has a reflected hash.
// - Debug forms: "ChildOf(5v1)", "kelvra_ecs::hierarchy::Children([3v0, 4v0])",
//   "ObservedBy([7v0])".
// - Equality: a ChildOf equals only a ChildOf with the same parent (never a
//   dynamic value); Children and ObservedBy equal any tuple struct of one
//   field that equals their list, their own dynamic copies included.
// - Building from reflected data: ChildOf from a tuple struct whose field 0
//   is an Entity; Children from any tuple struct (an empty list when field 0
//   is missing or does not convert); ObservedBy only from a tuple struct
//   whose field 0 converts.
// - ChildOf is written as the newtype "ChildOf" around its parent's 64-bit
//   number and read back from that newtype or from a sequence whose first
//   element is the number; Children and ObservedBy are not written.

#include "kelvra_ecs/hierarchy/hierarchy.hpp"
#include "kelvra_ecs/observer/observer_component.hpp"
#include "kelvra_ecs/reflect/entity.hpp"
#include "kelvra_ecs/reflect/name.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/serial/form.hpp>

#include <string>
#include <string_view>

namespace kelvra_ecs {

KELVRA_REFLECT_TUPLE_STRUCT(ChildOf, KELVRA_NAMED_PATH("kelvra_ecs::hierarchy", "ChildOf"),
                            Traits::Clone | Traits::PartialEq, field(&ChildOf::parent_))
KELVRA_REFLECT_TUPLE_STRUCT(Children, KELVRA_NAMED_PATH("kelvra_ecs::hierarchy", "Children"), Traits::Default,
                            field(&Children::entities_))

KELVRA_REFLECT_TUPLE_STRUCT(ObservedBy,
                            KELVRA_NAMED_PATH("kelvra_ecs::observer::distributed_storage", "ObservedBy"),
                            Traits::None, field(&ObservedBy::observers))

}  // namespace kelvra_ecs

// Type data, in this order: ReflectFromPtr, ReflectFromReflect,
// ReflectComponent, ReflectFromWorld, ReflectSerialize, ReflectDeserialize.
// Dependency: Entity.
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::ChildOf);
// Type data, in this order: ReflectFromPtr, ReflectFromReflect,
// ReflectComponent, ReflectFromWorld, ReflectDefault. Dependency: the
// vector of entities.
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::Children);
// Type data, in this order: ReflectFromPtr, ReflectFromReflect,
// ReflectComponent. Dependency: the vector of entities.
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::ObservedBy);

namespace kelvra_ecs {

// The expectation texts of reading a ChildOf.
inline constexpr std::string_view CHILD_OF_EXPECTING = "tuple struct ChildOf";
inline constexpr std::string_view CHILD_OF_LENGTH_EXPECTING = "tuple struct ChildOf with 1 element";

// Reads a ChildOf: from a newtype around the parent's number, or from a
// sequence whose first element is that number (further elements are not
// read; an empty sequence is an invalid length). A number whose low half is 0
// names no entity. Any other shape is an invalid type expecting "tuple struct
// ChildOf".
class ChildOfVisitor final : public platform::serial::ValueVisitor<ChildOf> {
 public:
  [[nodiscard]] std::string expecting() const override;
  platform::serial::Status visit_newtype_struct(platform::serial::Reader& reader) override;
  platform::serial::Status visit_seq(platform::serial::SeqAccess& seq) override;
};

}  // namespace kelvra_ecs

// The written form of ChildOf: the newtype "ChildOf" around the parent,
// written as an entity writes itself.
template <>
struct platform::serial::Form<kelvra_ecs::ChildOf> {
  static Status write(const kelvra_ecs::ChildOf& value, Writer& writer);
  static Result<kelvra_ecs::ChildOf> read(Reader& reader);
};
