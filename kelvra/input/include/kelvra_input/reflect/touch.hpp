#pragma once

// Reflection of the touch messages, module "kelvra_input::touch".
//
// - `TouchInput`: a struct with the fields "phase", "position", "window", "force" and "id", in that
//   order. Equal by reflection only to a concrete `TouchInput` with equal fields (a dynamic struct
//   with the same fields is unequal); no hash; debug text and clone are the type's own.
//   from_reflect needs a struct with all five fields converting.
// - `TouchPhase`: an enum of the unit variants "Started", "Moved", "Ended", "Canceled" (variant
//   index = value). Equal only to a concrete `TouchPhase` of the same variant; hashed by the type
//   and the variant index; debug text is the variant name.
// - `ForceTouch`: an enum of the struct variant "Calibrated" ("force", "max_possible_force",
//   "altitude_angle") and the tuple variant "Normalized" (one f64). Equal only to a concrete
//   `ForceTouch`; the hash is the generic enum hash, which f64 fields leave absent.
// - from_reflect of both enums picks the variant by its exact name, none for a name the enum lacks.
// - Registration: the pointer views, then conversion from reflected data; then the field types in
//   field order (`TouchInput`: `TouchPhase`, `Vec2`, `Entity`, optional `ForceTouch`, u64;
//   `ForceTouch`: f64, optional f64; `TouchPhase`: nothing). Each type has a start-up registration
//   node.

#include "kelvra_input/touch.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_input::touch {

inline constexpr kelvra_reflect::NamedPath TOUCH_PHASE_PATH =
    KELVRA_NAMED_PATH("kelvra_input::touch", "TouchPhase");

extern const kelvra_reflect::ReflectTable TOUCH_PHASE_TABLE;
const kelvra_reflect::TypeInfo& touch_phase_type_info();
std::optional<TouchPhase> touch_phase_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<ForceTouch> force_touch_from_reflect(kelvra_reflect::PartialReflectRef value);

}  // namespace kelvra_input::touch

template <>
struct kelvra_reflect::TypePath<kelvra_input::touch::TouchPhase>
    : NamedTypePath<kelvra_input::touch::TOUCH_PHASE_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_input::touch::TouchPhase> {
  static const TypeInfo& type_info() { return kelvra_input::touch::touch_phase_type_info(); }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_input::touch::TouchPhase> {
  static constexpr const ReflectTable* get() { return &kelvra_input::touch::TOUCH_PHASE_TABLE; }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_input::touch::TouchPhase> {
  static std::optional<kelvra_input::touch::TouchPhase> from_reflect(PartialReflectRef value) {
    return kelvra_input::touch::touch_phase_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input::touch::TouchPhase> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry&) {}
};

namespace kelvra_input::touch {

inline constexpr kelvra_reflect::Traits TOUCH_VALUE_TRAITS =
    kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_ENUM(ForceTouch, KELVRA_NAMED_PATH("kelvra_input::touch", "ForceTouch"), TOUCH_VALUE_TRAITS,
                    struct_variant("Calibrated", field("force", &force_touch::Calibrated::force),
                                   field("max_possible_force", &force_touch::Calibrated::max_possible_force),
                                   field("altitude_angle", &force_touch::Calibrated::altitude_angle)),
                    tuple_variant("Normalized", &force_touch::Normalized::value))

}  // namespace kelvra_input::touch

template <>
struct kelvra_reflect::FromReflect<kelvra_input::touch::ForceTouch> {
  static std::optional<kelvra_input::touch::ForceTouch> from_reflect(PartialReflectRef value) {
    return kelvra_input::touch::force_touch_from_reflect(value);
  }
};

namespace kelvra_input::touch {

KELVRA_REFLECT_STRUCT(TouchInput, KELVRA_NAMED_PATH("kelvra_input::touch", "TouchInput"), TOUCH_VALUE_TRAITS,
                      field("phase", &TouchInput::phase), field("position", &TouchInput::position),
                      field("window", &TouchInput::window), field("force", &TouchInput::force),
                      field("id", &TouchInput::id))

}  // namespace kelvra_input::touch

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input::touch::ForceTouch>
    : kelvra_reflect::DeclaredRegistration<kelvra_input::touch::ForceTouch> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input::touch::TouchInput>
    : kelvra_reflect::DeclaredRegistration<kelvra_input::touch::TouchInput> {
  static TypeRegistration get_type_registration();
};
