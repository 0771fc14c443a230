#pragma once

// `AnimationClip`: an asset of recorded motion. It holds, per animated object (by target id), the
// curves that move that object's properties, in the order added; the clip's timed events; and its
// duration, the largest finite end of its curves' domains (never shrinking, at least 0). A clip is
// filled once by its builder and then only read, by any number of threads.

#include "kelvra_animation/animation_curves.hpp"
#include "kelvra_animation/animation_event.hpp"
#include "kelvra_animation/animation_target_id.hpp"

#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/pass_hash.hpp>

#include <vector>

namespace kelvra_animation {

using AnimationCurves = platform::base::HashMap<AnimationTargetId, std::vector<VariableCurve>, platform::base::NoOpHash>;

struct AnimationClipFields;

class AnimationClip {
 public:
  // Adds `curve` at the end of the target's list (every curve in it is applied, in order) and
  // lets a finite domain end raise the duration; an infinite or NaN end leaves it.
  void add_variable_curve_to_target(AnimationTargetId target, VariableCurve curve);

  // The target's curves; null when none was added for it.
  [[nodiscard]] const std::vector<VariableCurve>* curves_of_target(const AnimationTargetId& target) const {
    const auto found = curves_.find(target);
    return found != curves_.end() ? &found->second : nullptr;
  }
  [[nodiscard]] const AnimationCurves& curves() const noexcept { return curves_; }

  [[nodiscard]] float duration() const noexcept { return duration_; }
  void set_duration(float duration) noexcept { duration_ = duration; }

  [[nodiscard]] const AnimationEvents& events() const noexcept { return events_; }
  [[nodiscard]] AnimationEvents& events_mut() noexcept { return events_; }

 private:
  // The reflected fields (`events`, `duration`), named for the reflection of the clip.
  friend struct AnimationClipFields;

  AnimationCurves curves_;
  AnimationEvents events_;
  float duration_ = 0.0f;
};

inline constexpr kelvra_reflect::NamedPath ANIMATION_CLIP_PATH = KELVRA_NAMED_PATH("kelvra_animation", "AnimationClip");

}  // namespace kelvra_animation

template <>
struct kelvra_reflect::TypePath<kelvra_animation::AnimationClip>
    : kelvra_reflect::NamedTypePath<kelvra_animation::ANIMATION_CLIP_PATH> {};
