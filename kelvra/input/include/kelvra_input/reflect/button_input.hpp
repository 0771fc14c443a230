#pragma once

// Reflection of the button store of a gamepad, `ButtonInput<GamepadButton>`: the struct
// "kelvra_input::button_input::ButtonInput<kelvra_input::gamepad::GamepadButton>" (short
// "ButtonInput<GamepadButton>", ident "ButtonInput", module "kelvra_input::button_input") with one
// generic type parameter "T" and the fields "pressed", "just_pressed" and "just_released", each the
// fixed-seed set of `GamepadButton` (kelvra_reflect/kinds/hash_collections.hpp).
//
// - Equal by reflection to any struct with exactly these three fields whose sets compare equal;
//   cloned set by set in field order, the first failure passed on; debug text by reflection.
// - `from_reflect` takes any struct, starting from the default (three empty sets) and replacing
//   each field that converts.
// - `try_apply` needs a struct; each field of the other value is applied onto the set of the same
//   name, the first error passed on; fields of other names are ignored.
// - Registration: the pointer views, conversion, the default and the resource function table;
//   it registers the set type, which registers `GamepadButton`. No start-up registration node:
//   `Gamepad` registers it.
//
// Everything is written out in src/reflect/button_input_reflect.cpp; this header only links it.

#include "kelvra_input/button_input.hpp"
#include "kelvra_input/gamepad/types.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <optional>
#include <string_view>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_input::button_input::button_input_reflect {

using GamepadButtonStore = ButtonInput<gamepad::GamepadButton>;

extern const kelvra_reflect::ReflectTable BUTTON_INPUT_TABLE;
const kelvra_reflect::TypeInfo& button_input_type_info();
std::optional<GamepadButtonStore> button_input_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration button_input_registration();
void register_button_input_dependencies(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_input::button_input::button_input_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_input::button_input::button_input_reflect::GamepadButtonStore> {
  static std::string_view type_path();
  static std::string_view short_type_path();
  static OptionalText type_ident();
  static OptionalText crate_name();
  static OptionalText module_path();
};
template <>
struct kelvra_reflect::Typed<kelvra_input::button_input::button_input_reflect::GamepadButtonStore> {
  static const TypeInfo& type_info() {
    return kelvra_input::button_input::button_input_reflect::button_input_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_input::button_input::button_input_reflect::GamepadButtonStore> {
  static constexpr const ReflectTable* get() {
    return &kelvra_input::button_input::button_input_reflect::BUTTON_INPUT_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_input::button_input::button_input_reflect::GamepadButtonStore> {
  static std::optional<kelvra_input::button_input::button_input_reflect::GamepadButtonStore> from_reflect(
      PartialReflectRef value) {
    return kelvra_input::button_input::button_input_reflect::button_input_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<
    kelvra_input::button_input::button_input_reflect::GamepadButtonStore> {
  static TypeRegistration get_type_registration() {
    return kelvra_input::button_input::button_input_reflect::button_input_registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_input::button_input::button_input_reflect::register_button_input_dependencies(registry);
  }
};
