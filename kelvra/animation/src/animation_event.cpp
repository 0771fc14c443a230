/*
 * Gives a default-built AnimationEventFn one shared function that does nothing, so function_ is
 * not null and no allocation is made per object.
 */
#include "kelvra_animation/animation_event.hpp"
#include <platform/base/never_destroyed.hpp>

namespace kelvra_animation {

namespace {

const std::shared_ptr<const AnimationEventFn::Function>& nothing() {
  // Built once, on the first call.
  static const platform::base::NeverDestroyed<std::shared_ptr<const AnimationEventFn::Function>> function(
      std::make_shared<const AnimationEventFn::Function>(
          [](kelvra_ecs::Commands&, kelvra_ecs::Entity, float, float) {}));
  return function.get();
}

}  // namespace

AnimationEventFn::AnimationEventFn() : function_(nothing()) {}

}  // namespace kelvra_animation
