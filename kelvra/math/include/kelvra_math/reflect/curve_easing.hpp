#pragma once

// Reflection of the easing catalogue: the enums
// "kelvra_math::curve::easing::EaseFunction" (39 variants; "Steps" a tuple
// variant of usize and JumpAt, "Elastic" one of f32, all others unit) and
// "kelvra_math::curve::easing::JumpAt" (four unit variants), with their own
// equality and copies; debug text and hash are the generic enum ones, so
// "Elastic" has no hash. from_reflect of a variant name the enum lacks stops
// the program. Registrations: the pointer views and conversion, and for
// JumpAt its default (`End`); EaseFunction registers usize, JumpAt and f32.
// Both have start-up registration nodes.

#include "kelvra_math/curve_easing.hpp"

#include <kelvra_reflect/declare/enum_ops.hpp>

#include <optional>

namespace kelvra_math::curve::easing {

KELVRA_REFLECT_ENUM(JumpAt, KELVRA_NAMED_PATH("kelvra_math::curve::easing", "JumpAt"),
                    Traits::PartialEq | Traits::Clone | Traits::Default, unit_variant<jump::Start>("Start"),
                    unit_variant<jump::End>("End"), unit_variant<jump::None>("None"),
                    unit_variant<jump::Both>("Both"))

#define KELVRA_MATH_EASE_DECLARE(NAME) unit_variant<ease::NAME>(#NAME),
KELVRA_REFLECT_ENUM(EaseFunction, KELVRA_NAMED_PATH("kelvra_math::curve::easing", "EaseFunction"),
                    Traits::PartialEq | Traits::Clone,
                    KELVRA_MATH_EASE_UNIT_VARIANTS(KELVRA_MATH_EASE_DECLARE)
                        tuple_variant("Steps", &ease::Steps::count, &ease::Steps::jump_at),
                    tuple_variant("Elastic", &ease::Elastic::parameter))
#undef KELVRA_MATH_EASE_DECLARE

std::optional<JumpAt> jump_at_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<EaseFunction> ease_function_from_reflect(kelvra_reflect::PartialReflectRef value);

}  // namespace kelvra_math::curve::easing

namespace kelvra_reflect {

// By exact variant name; none for a name the enum lacks.
template <>
struct FromReflect<kelvra_math::curve::easing::JumpAt> {
  static std::optional<kelvra_math::curve::easing::JumpAt> from_reflect(PartialReflectRef value) {
    return kelvra_math::curve::easing::jump_at_from_reflect(value);
  }
};
template <>
struct FromReflect<kelvra_math::curve::easing::EaseFunction> {
  static std::optional<kelvra_math::curve::easing::EaseFunction> from_reflect(PartialReflectRef value) {
    return kelvra_math::curve::easing::ease_function_from_reflect(value);
  }
};

}  // namespace kelvra_reflect
