#pragma once

// Reflection of the mouse types, all in the module "kelvra_input::mouse" (type path: the module,
// "::" and the type name; short path and ident: the type name).
//
// - `MouseButton`: an enum of the unit variants Left, Right, Middle, Back, Forward and the tuple
//   variant Other of one u16 field. Its own equality, hash (the type, then the button's hash), debug
//   text and copy. Switching to Other by `try_apply` takes field 0 as a u16: a missing field is the
//   missing-enum-field error (Other, .0), one of another type the mismatched-types error.
// - `MouseScrollUnit`: an enum of the unit variants Line and Pixel; its own equality, debug text and
//   copy; the generic enum hash.
// - The structs `MouseButtonInput` (button, state, window), `MouseMotion` (delta), `MouseWheel`
//   (unit, x, y, window), `AccumulatedMouseMotion` (delta) and `AccumulatedMouseScroll` (unit,
//   delta): their own equality, debug text and copy; no hash. The messages are built only from a
//   struct holding every field in a form that converts; the two resources from any struct, a
//   missing or unconvertible field keeping its default.
// - `from_reflect` of either enum gives nothing for a value that is no enum (or an Other without a
//   u16 field 0) or a variant name the enum lacks.
// - Registrations: the pointer views and conversion; the two resources add their default and the
//   resource function table, in that order. Each registers its field types (u16 for MouseButton).
//   All seven have start-up registration nodes.

#include "kelvra_input/mouse.hpp"
#include "kelvra_input/reflect/button_state.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_input::mouse::mouse_reflect {

inline constexpr kelvra_reflect::NamedPath MOUSE_BUTTON_PATH =
    KELVRA_NAMED_PATH("kelvra_input::mouse", "MouseButton");
inline constexpr kelvra_reflect::NamedPath MOUSE_SCROLL_UNIT_PATH =
    KELVRA_NAMED_PATH("kelvra_input::mouse", "MouseScrollUnit");

extern const kelvra_reflect::ReflectTable MOUSE_BUTTON_TABLE;
extern const kelvra_reflect::ReflectTable MOUSE_SCROLL_UNIT_TABLE;
const kelvra_reflect::TypeInfo& mouse_button_type_info();
const kelvra_reflect::TypeInfo& mouse_scroll_unit_type_info();
std::optional<MouseButton> mouse_button_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<MouseScrollUnit> mouse_scroll_unit_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration mouse_button_registration();
kelvra_reflect::TypeRegistration mouse_scroll_unit_registration();

}  // namespace kelvra_input::mouse::mouse_reflect

#define KELVRA_INPUT_MOUSE_ENUM_LINK(TYPE, PATH, TABLE, INFO, FROM)                                   \
  template <>                                                                                         \
  struct kelvra_reflect::TypePath<kelvra_input::mouse::TYPE>                                          \
      : NamedTypePath<kelvra_input::mouse::mouse_reflect::PATH> {};                                   \
  template <>                                                                                         \
  struct kelvra_reflect::Typed<kelvra_input::mouse::TYPE> {                                           \
    static const TypeInfo& type_info() { return kelvra_input::mouse::mouse_reflect::INFO(); }         \
  };                                                                                                  \
  template <>                                                                                         \
  struct kelvra_reflect::ReflectTableOf<kelvra_input::mouse::TYPE> {                                  \
    static constexpr const ReflectTable* get() { return &kelvra_input::mouse::mouse_reflect::TABLE; } \
  };                                                                                                  \
  template <>                                                                                         \
  struct kelvra_reflect::FromReflect<kelvra_input::mouse::TYPE> {                                     \
    static std::optional<kelvra_input::mouse::TYPE> from_reflect(PartialReflectRef value) {           \
      return kelvra_input::mouse::mouse_reflect::FROM(value);                                         \
    }                                                                                                 \
  };

KELVRA_INPUT_MOUSE_ENUM_LINK(MouseButton, MOUSE_BUTTON_PATH, MOUSE_BUTTON_TABLE, mouse_button_type_info,
                             mouse_button_from_reflect)
KELVRA_INPUT_MOUSE_ENUM_LINK(MouseScrollUnit, MOUSE_SCROLL_UNIT_PATH, MOUSE_SCROLL_UNIT_TABLE,
                             mouse_scroll_unit_type_info, mouse_scroll_unit_from_reflect)

#undef KELVRA_INPUT_MOUSE_ENUM_LINK

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input::mouse::MouseButton> {
  static TypeRegistration get_type_registration() {
    return kelvra_input::mouse::mouse_reflect::mouse_button_registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) { registry.register_type<u16>(); }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input::mouse::MouseScrollUnit> {
  static TypeRegistration get_type_registration() {
    return kelvra_input::mouse::mouse_reflect::mouse_scroll_unit_registration();
  }
  static void register_type_dependencies(TypeRegistry&) {}
};

namespace kelvra_input::mouse {

inline constexpr kelvra_reflect::Traits MOUSE_RECORD_TRAITS =
    kelvra_reflect::Traits::Debug | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone;
inline constexpr kelvra_reflect::Traits MOUSE_TOTAL_TRAITS =
    MOUSE_RECORD_TRAITS | kelvra_reflect::Traits::Default;

KELVRA_REFLECT_STRUCT(MouseButtonInput, KELVRA_NAMED_PATH("kelvra_input::mouse", "MouseButtonInput"),
                      MOUSE_RECORD_TRAITS, field("button", &MouseButtonInput::button),
                      field("state", &MouseButtonInput::state), field("window", &MouseButtonInput::window))
KELVRA_REFLECT_STRUCT(MouseMotion, KELVRA_NAMED_PATH("kelvra_input::mouse", "MouseMotion"),
                      MOUSE_RECORD_TRAITS, field("delta", &MouseMotion::delta))
KELVRA_REFLECT_STRUCT(MouseWheel, KELVRA_NAMED_PATH("kelvra_input::mouse", "MouseWheel"), MOUSE_RECORD_TRAITS,
                      field("unit", &MouseWheel::unit), field("x", &MouseWheel::x),
                      field("y", &MouseWheel::y), field("window", &MouseWheel::window))
KELVRA_REFLECT_STRUCT(AccumulatedMouseMotion,
                      KELVRA_NAMED_PATH("kelvra_input::mouse", "AccumulatedMouseMotion"), MOUSE_TOTAL_TRAITS,
                      field("delta", &AccumulatedMouseMotion::delta))
KELVRA_REFLECT_STRUCT(AccumulatedMouseScroll,
                      KELVRA_NAMED_PATH("kelvra_input::mouse", "AccumulatedMouseScroll"), MOUSE_TOTAL_TRAITS,
                      field("unit", &AccumulatedMouseScroll::unit),
                      field("delta", &AccumulatedMouseScroll::delta))

}  // namespace kelvra_input::mouse

// The two totals are resources: their declared type data, then the resource function table.
#define KELVRA_INPUT_MOUSE_RESOURCE_REGISTRATION(TYPE)                    \
  template <>                                                             \
  struct kelvra_reflect::GetTypeRegistration<kelvra_input::mouse::TYPE>   \
      : kelvra_reflect::DeclaredRegistration<kelvra_input::mouse::TYPE> { \
    static TypeRegistration get_type_registration();                      \
  };

KELVRA_INPUT_MOUSE_RESOURCE_REGISTRATION(AccumulatedMouseMotion)
KELVRA_INPUT_MOUSE_RESOURCE_REGISTRATION(AccumulatedMouseScroll)

#undef KELVRA_INPUT_MOUSE_RESOURCE_REGISTRATION
