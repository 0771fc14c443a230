// The start-up registration nodes of the clip, target and event types.

#include "kelvra_animation/reflect/animation_clip.hpp"
#include "kelvra_animation/reflect/animation_event.hpp"
#include "kelvra_animation/reflect/animation_target.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// Registers the event, target and clip types at start-up, one line per type. Field types such as
// the UUID are left to each type's own dependency function, though AnimationTargetId is listed
// even though AnimationTarget also brings it in.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::TimedAnimationEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::AnimationEventData);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::AnimationEventFn);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::AnimationEventTarget);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::AnimationTargetId);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::AnimationTarget);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::AnimationClip);
