#pragma once

// Reflection of the analog store of a gamepad, `Axis<GamepadInput>`: the struct
// "kelvra_input::axis::Axis<kelvra_input::gamepad::GamepadInput>" (short "Axis<GamepadInput>",
// ident "Axis", module "kelvra_input::axis") with one generic type parameter "T" and one field,
// "axis_data", the fixed-seed map from `GamepadInput` to f32 (kelvra_reflect/kinds/
// hash_collections.hpp).
//
// - Equal by reflection to any struct with exactly the one field "axis_data" whose map compares
//   equal; cloned by cloning the map; debug text by reflection (the type path and the field).
// - `from_reflect` needs a struct with an "axis_data" field the map accepts; there is no default.
// - `try_apply` needs a struct (else mismatched kinds to struct); "axis_data" is applied onto the
//   map entry by entry, the first error passed on; fields of other names are ignored.
// - Registration: the pointer views, then conversion; it registers the map type, which registers
//   `GamepadInput` and f32. No start-up registration node: `Gamepad` registers it.
//
// Everything is written out in src/reflect/axis_reflect.cpp; this header only links it.

#include "kelvra_input/axis.hpp"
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

namespace kelvra_input::axis::axis_reflect {

using GamepadAxisStore = Axis<gamepad::GamepadInput>;

extern const kelvra_reflect::ReflectTable AXIS_TABLE;
const kelvra_reflect::TypeInfo& axis_type_info();
std::optional<GamepadAxisStore> axis_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration axis_registration();
void register_axis_dependencies(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_input::axis::axis_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_input::axis::axis_reflect::GamepadAxisStore> {
  static std::string_view type_path();
  static std::string_view short_type_path();
  static OptionalText type_ident();
  static OptionalText crate_name();
  static OptionalText module_path();
};
template <>
struct kelvra_reflect::Typed<kelvra_input::axis::axis_reflect::GamepadAxisStore> {
  static const TypeInfo& type_info() { return kelvra_input::axis::axis_reflect::axis_type_info(); }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_input::axis::axis_reflect::GamepadAxisStore> {
  static constexpr const ReflectTable* get() { return &kelvra_input::axis::axis_reflect::AXIS_TABLE; }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_input::axis::axis_reflect::GamepadAxisStore> {
  static std::optional<kelvra_input::axis::axis_reflect::GamepadAxisStore> from_reflect(
      PartialReflectRef value) {
    return kelvra_input::axis::axis_reflect::axis_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input::axis::axis_reflect::GamepadAxisStore> {
  static TypeRegistration get_type_registration() {
    return kelvra_input::axis::axis_reflect::axis_registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_input::axis::axis_reflect::register_axis_dependencies(registry);
  }
};
