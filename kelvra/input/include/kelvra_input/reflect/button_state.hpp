#pragma once

// Reflection of `ButtonState`: the enum "kelvra_input::ButtonState" with the unit variants
// "Pressed" and "Released", in index order.
//
// - Equal by reflection only to a concrete `ButtonState` of the same variant (a dynamic enum naming
//   it is unequal); hashed by the type and the variant index; the debug text is the variant name.
// - `try_apply` takes any enum value by its variant name; another kind is the mismatched-kinds error
//   and an unknown name the unknown-variant error, both leaving the value as it was.
// - `from_reflect` gives nothing for a value that is no enum or a variant name the enum lacks.
// - Registration: the pointer views, then conversion; no dependencies. It has a start-up
//   registration node.

#include "kelvra_input/button_state.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_input::button_state_reflect {

inline constexpr kelvra_reflect::NamedPath BUTTON_STATE_PATH =
    KELVRA_NAMED_PATH("kelvra_input", "ButtonState");

extern const kelvra_reflect::ReflectTable BUTTON_STATE_TABLE;
const kelvra_reflect::TypeInfo& button_state_type_info();
std::optional<ButtonState> button_state_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration button_state_registration();

}  // namespace kelvra_input::button_state_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_input::ButtonState>
    : NamedTypePath<kelvra_input::button_state_reflect::BUTTON_STATE_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_input::ButtonState> {
  static const TypeInfo& type_info() { return kelvra_input::button_state_reflect::button_state_type_info(); }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_input::ButtonState> {
  static constexpr const ReflectTable* get() {
    return &kelvra_input::button_state_reflect::BUTTON_STATE_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_input::ButtonState> {
  static std::optional<kelvra_input::ButtonState> from_reflect(PartialReflectRef value) {
    return kelvra_input::button_state_reflect::button_state_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input::ButtonState> {
  static TypeRegistration get_type_registration() {
    return kelvra_input::button_state_reflect::button_state_registration();
  }
  static void register_type_dependencies(TypeRegistry&) {}
};
