#pragma once

// Reflection of the gesture messages, module "kelvra_input::gestures".
//
// - `PinchGesture` and `RotationGesture` reflect as tuple structs of one f32, `PanGesture` as a
//   tuple struct of one `Vec2`, `DoubleTapGesture` as a struct without fields.
// - Equal by reflection only to a concrete value of the same type with an equal payload (any two
//   `DoubleTapGesture` values); a dynamic value is unequal. None has a reflected hash. Debug text
//   and clone are the type's own.
// - from_reflect of a payload gesture takes any tuple struct whose field 0 converts, ignoring
//   further fields; `DoubleTapGesture` takes any struct, whatever its fields.
// - Registration: the pointer views, then conversion from reflected data; then the payload type
//   (f32 or `Vec2`; nothing for `DoubleTapGesture`). Each type has a start-up registration node.

#include "kelvra_input/gestures.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_input::gestures {

inline constexpr kelvra_reflect::Traits GESTURE_TRAITS =
    kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_TUPLE_STRUCT(PinchGesture, KELVRA_NAMED_PATH("kelvra_input::gestures", "PinchGesture"),
                            GESTURE_TRAITS, field(&PinchGesture::value))
KELVRA_REFLECT_TUPLE_STRUCT(RotationGesture, KELVRA_NAMED_PATH("kelvra_input::gestures", "RotationGesture"),
                            GESTURE_TRAITS, field(&RotationGesture::value))
KELVRA_REFLECT_STRUCT(DoubleTapGesture, KELVRA_NAMED_PATH("kelvra_input::gestures", "DoubleTapGesture"),
                      GESTURE_TRAITS)
KELVRA_REFLECT_TUPLE_STRUCT(PanGesture, KELVRA_NAMED_PATH("kelvra_input::gestures", "PanGesture"),
                            GESTURE_TRAITS, field(&PanGesture::value))

}  // namespace kelvra_input::gestures

#define KELVRA_INPUT_GESTURE_REGISTRATION(TYPE)                              \
  template <>                                                                \
  struct kelvra_reflect::GetTypeRegistration<kelvra_input::gestures::TYPE>   \
      : kelvra_reflect::DeclaredRegistration<kelvra_input::gestures::TYPE> { \
    static TypeRegistration get_type_registration();                         \
  };

KELVRA_INPUT_GESTURE_REGISTRATION(PinchGesture)
KELVRA_INPUT_GESTURE_REGISTRATION(RotationGesture)
KELVRA_INPUT_GESTURE_REGISTRATION(DoubleTapGesture)
KELVRA_INPUT_GESTURE_REGISTRATION(PanGesture)

#undef KELVRA_INPUT_GESTURE_REGISTRATION
