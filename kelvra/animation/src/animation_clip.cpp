#include "kelvra_animation/animation_clip.hpp"

#include <cmath>

namespace kelvra_animation {

void AnimationClip::add_variable_curve_to_target(AnimationTargetId target, VariableCurve curve) {
  const float end = curve->domain().end();
  // fmax takes the number when the other operand is NaN: a NaN duration gets the end.
  if (std::isfinite(end)) duration_ = std::fmax(duration_, end);
  curves_[target].push_back(std::move(curve));
}

}  // namespace kelvra_animation
