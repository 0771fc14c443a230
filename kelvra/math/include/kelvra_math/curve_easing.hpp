#pragma once

// The catalogue of easing functions, as data: `EaseFunction` names one easing
// curve (39 variants, in a fixed order that is their reflected variant index)
// and `JumpAt` says where the jumps of a stepped easing fall. Nothing here
// evaluates an easing function. Module kelvra_math::curve::easing; the
// reflection is in kelvra_math/reflect/curve_easing.hpp.

#include <cstddef>
#include <variant>

namespace kelvra_math::curve::easing {

namespace jump {
struct Start {
  friend bool operator==(Start, Start) = default;
};
struct End {
  friend bool operator==(End, End) = default;
};
struct None {
  friend bool operator==(None, None) = default;
};
struct Both {
  friend bool operator==(Both, Both) = default;
};
}  // namespace jump

// Where the jumps of a stepped easing fall; `End` by default.
struct JumpAt : std::variant<jump::Start, jump::End, jump::None, jump::Both> {
  using variant::variant;
  JumpAt() : variant(std::in_place_index<1>) {}
  friend bool operator==(const JumpAt& a, const JumpAt& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

// The unit variants, in index order (0 to 36).
#define KELVRA_MATH_EASE_UNIT_VARIANTS(X)                                                                        \
  X(Linear) X(QuadraticIn) X(QuadraticOut) X(QuadraticInOut) X(CubicIn) X(CubicOut) X(CubicInOut) X(QuarticIn)  \
  X(QuarticOut) X(QuarticInOut) X(QuinticIn) X(QuinticOut) X(QuinticInOut) X(SmoothStepIn) X(SmoothStepOut)     \
  X(SmoothStep) X(SmootherStepIn) X(SmootherStepOut) X(SmootherStep) X(SineIn) X(SineOut) X(SineInOut)          \
  X(CircularIn) X(CircularOut) X(CircularInOut) X(ExponentialIn) X(ExponentialOut) X(ExponentialInOut)          \
  X(ElasticIn) X(ElasticOut) X(ElasticInOut) X(BackIn) X(BackOut) X(BackInOut) X(BounceIn) X(BounceOut)         \
  X(BounceInOut)

namespace ease {
#define KELVRA_MATH_EASE_UNIT(NAME)                 \
  struct NAME {                                     \
    friend bool operator==(NAME, NAME) = default;   \
  };
KELVRA_MATH_EASE_UNIT_VARIANTS(KELVRA_MATH_EASE_UNIT)
#undef KELVRA_MATH_EASE_UNIT

// Stepped easing: the number of steps, and where the jumps fall.
struct Steps {
  std::size_t count = 0;
  JumpAt jump_at;
  friend bool operator==(const Steps&, const Steps&) = default;
};

// Elastic easing with its parameter; float equality (NaN is unequal to itself).
struct Elastic {
  float parameter = 0.0f;
  friend bool operator==(const Elastic&, const Elastic&) = default;
};
}  // namespace ease

#define KELVRA_MATH_EASE_ALTERNATIVE(NAME) ease::NAME,
struct EaseFunction : std::variant<KELVRA_MATH_EASE_UNIT_VARIANTS(KELVRA_MATH_EASE_ALTERNATIVE) ease::Steps, ease::Elastic> {
  using variant::variant;
  friend bool operator==(const EaseFunction& a, const EaseFunction& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};
#undef KELVRA_MATH_EASE_ALTERNATIVE

static_assert(std::variant_size_v<EaseFunction::variant> == 39);

}  // namespace kelvra_math::curve::easing
