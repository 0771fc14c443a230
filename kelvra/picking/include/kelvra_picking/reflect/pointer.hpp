#pragma once

// Reflection of the pointer types, module "kelvra_picking::pointer".
//
// - `PointerId`: the enum of "Mouse" (unit), "Touch" (one u64) and "Custom" (one UUID). Its own
//   equality, hash (the variant index, then the payload) and debug text; default `Mouse`.
// - `PointerLocation`: a struct without reflected fields (the location stays out of reflection);
//   its own equality and debug text, which include the location; default no location.
// - `Location`: a struct of "target" (`NormalizedRenderTarget`) and "position" (`Vec2`); its own
//   equality and debug text.
// - `PointerPress`: a struct of "primary", "secondary", "middle"; its own equality and debug text.
// - `PointerButton` ("Primary", "Secondary", "Middle") and `PressDirection` ("Pressed",
//   "Released"): unit enums whose stored value is the variant index; their own equality, the
//   generic enum hash and debug text.
// - `PointerInteraction`: a struct of "sorted_entities" (the list of pairs); compared by fields, its
//   own debug text, no hash.
// - `PointerInput` ("pointer_id", "location", "action") and `PointerAction` ("Press" and "Release"
//   with one `PointerButton`, "Move" { "delta" }, "Scroll" { "unit", "x", "y" }, "Cancel"):
//   compared, hashed and printed by the generic forms.

#include "kelvra_picking/pointer.hpp"
#include "kelvra_picking/reflect/hit_data.hpp"

#include <kelvra_camera/camera/reflect.hpp>
#include <kelvra_input/reflect/mouse.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_picking::pointer {

namespace pointer_reflect {

inline constexpr kelvra_reflect::NamedPath POINTER_BUTTON_PATH =
    KELVRA_NAMED_PATH("kelvra_picking::pointer", "PointerButton");
inline constexpr kelvra_reflect::NamedPath PRESS_DIRECTION_PATH =
    KELVRA_NAMED_PATH("kelvra_picking::pointer", "PressDirection");

extern const kelvra_reflect::ReflectTable POINTER_BUTTON_TABLE;
extern const kelvra_reflect::ReflectTable PRESS_DIRECTION_TABLE;
const kelvra_reflect::TypeInfo& pointer_button_type_info();
const kelvra_reflect::TypeInfo& press_direction_type_info();
std::optional<PointerButton> pointer_button_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<PressDirection> press_direction_from_reflect(kelvra_reflect::PartialReflectRef value);

}  // namespace pointer_reflect

}  // namespace kelvra_picking::pointer

template <>
struct kelvra_reflect::TypePath<kelvra_picking::pointer::PointerButton>
    : NamedTypePath<kelvra_picking::pointer::pointer_reflect::POINTER_BUTTON_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_picking::pointer::PointerButton> {
  static const TypeInfo& type_info() {
    return kelvra_picking::pointer::pointer_reflect::pointer_button_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_picking::pointer::PointerButton> {
  static constexpr const ReflectTable* get() {
    return &kelvra_picking::pointer::pointer_reflect::POINTER_BUTTON_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_picking::pointer::PointerButton> {
  static std::optional<kelvra_picking::pointer::PointerButton> from_reflect(PartialReflectRef value) {
    return kelvra_picking::pointer::pointer_reflect::pointer_button_from_reflect(value);
  }
};

template <>
struct kelvra_reflect::TypePath<kelvra_picking::pointer::PressDirection>
    : NamedTypePath<kelvra_picking::pointer::pointer_reflect::PRESS_DIRECTION_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_picking::pointer::PressDirection> {
  static const TypeInfo& type_info() {
    return kelvra_picking::pointer::pointer_reflect::press_direction_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_picking::pointer::PressDirection> {
  static constexpr const ReflectTable* get() {
    return &kelvra_picking::pointer::pointer_reflect::PRESS_DIRECTION_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_picking::pointer::PressDirection> {
  static std::optional<kelvra_picking::pointer::PressDirection> from_reflect(PartialReflectRef value) {
    return kelvra_picking::pointer::pointer_reflect::press_direction_from_reflect(value);
  }
};

namespace kelvra_picking::pointer {

KELVRA_REFLECT_ENUM(PointerId, KELVRA_NAMED_PATH("kelvra_picking::pointer", "PointerId"),
                    Traits::Default | Traits::PartialEq | Traits::Hash | Traits::Clone | Traits::Debug,
                    unit_variant<pointer_id::Mouse>("Mouse"),
                    tuple_variant("Touch", &pointer_id::Touch::field0),
                    tuple_variant("Custom", &pointer_id::Custom::field0))

KELVRA_REFLECT_STRUCT(Location, KELVRA_NAMED_PATH("kelvra_picking::pointer", "Location"),
                      Traits::PartialEq | Traits::Clone | Traits::Debug, field("target", &Location::target),
                      field("position", &Location::position))

// No field: the location is kept out of reflection.
KELVRA_REFLECT_STRUCT(PointerLocation, KELVRA_NAMED_PATH("kelvra_picking::pointer", "PointerLocation"),
                      Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug)

KELVRA_REFLECT_STRUCT(PointerPress, KELVRA_NAMED_PATH("kelvra_picking::pointer", "PointerPress"),
                      Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug,
                      field("primary", &PointerPress::primary), field("secondary", &PointerPress::secondary),
                      field("middle", &PointerPress::middle))

KELVRA_REFLECT_STRUCT(PointerInteraction, KELVRA_NAMED_PATH("kelvra_picking::pointer", "PointerInteraction"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("sorted_entities", &PointerInteraction::sorted_entities))

KELVRA_REFLECT_ENUM(PointerAction, KELVRA_NAMED_PATH("kelvra_picking::pointer", "PointerAction"),
                    Traits::Clone, tuple_variant("Press", &pointer_action::Press::field0),
                    tuple_variant("Release", &pointer_action::Release::field0),
                    struct_variant("Move", field("delta", &pointer_action::Move::delta)),
                    struct_variant("Scroll", field("unit", &pointer_action::Scroll::unit),
                                   field("x", &pointer_action::Scroll::x),
                                   field("y", &pointer_action::Scroll::y)),
                    unit_variant<pointer_action::Cancel>("Cancel"))

KELVRA_REFLECT_STRUCT(PointerInput, KELVRA_NAMED_PATH("kelvra_picking::pointer", "PointerInput"),
                      Traits::Clone, field("pointer_id", &PointerInput::pointer_id),
                      field("location", &PointerInput::location), field("action", &PointerInput::action))

}  // namespace kelvra_picking::pointer

// Hand-written registrations: the unit enums have no declaration to derive theirs from, and the
// components add their component operations and default (src/reflect/picking_registrations.cpp).
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerButton> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry&) {}
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PressDirection> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry&) {}
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerId>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::pointer::PointerId> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerPress>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::pointer::PointerPress> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerLocation>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::pointer::PointerLocation> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerInteraction>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::pointer::PointerInteraction> {
  static TypeRegistration get_type_registration();
};
