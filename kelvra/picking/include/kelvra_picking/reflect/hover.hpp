#pragma once

// Reflection of the hover types, module "kelvra_picking::hover".
//
// - `PickingInteraction`: the enum of the unit variants "Pressed", "Hovered", "None" (indices 0, 1,
//   2; stored 2, 1, 0: every reflective operation maps between the two). Its own equality and
//   debug text (the variant name), the generic enum hash.
// - `Hovered` and `DirectlyHovered`: tuple structs of one `bool`; their own equality (a value of
//   the other type is unequal) and debug text ("Hovered(true)"); no hash; default false.

#include "kelvra_picking/hover.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_picking::hover {

namespace hover_reflect {

inline constexpr kelvra_reflect::NamedPath PICKING_INTERACTION_PATH =
    KELVRA_NAMED_PATH("kelvra_picking::hover", "PickingInteraction");

extern const kelvra_reflect::ReflectTable PICKING_INTERACTION_TABLE;
const kelvra_reflect::TypeInfo& picking_interaction_type_info();
std::optional<PickingInteraction> picking_interaction_from_reflect(kelvra_reflect::PartialReflectRef value);

}  // namespace hover_reflect

KELVRA_REFLECT_TUPLE_STRUCT(Hovered, KELVRA_NAMED_PATH("kelvra_picking::hover", "Hovered"),
                            Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug,
                            field(&Hovered::field0))
KELVRA_REFLECT_TUPLE_STRUCT(DirectlyHovered, KELVRA_NAMED_PATH("kelvra_picking::hover", "DirectlyHovered"),
                            Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug,
                            field(&DirectlyHovered::field0))

}  // namespace kelvra_picking::hover

template <>
struct kelvra_reflect::TypePath<kelvra_picking::hover::PickingInteraction>
    : NamedTypePath<kelvra_picking::hover::hover_reflect::PICKING_INTERACTION_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_picking::hover::PickingInteraction> {
  static const TypeInfo& type_info() {
    return kelvra_picking::hover::hover_reflect::picking_interaction_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_picking::hover::PickingInteraction> {
  static constexpr const ReflectTable* get() {
    return &kelvra_picking::hover::hover_reflect::PICKING_INTERACTION_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_picking::hover::PickingInteraction> {
  static std::optional<kelvra_picking::hover::PickingInteraction> from_reflect(PartialReflectRef value) {
    return kelvra_picking::hover::hover_reflect::picking_interaction_from_reflect(value);
  }
};

// The hover components' registrations add their component operations and default
// (src/reflect/picking_registrations.cpp).
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::hover::PickingInteraction> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry&) {}
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::hover::Hovered>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::hover::Hovered> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::hover::DirectlyHovered>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::hover::DirectlyHovered> {
  static TypeRegistration get_type_registration();
};
