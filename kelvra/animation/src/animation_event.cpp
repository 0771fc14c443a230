#include "kelvra_animation/animation_event.hpp"

namespace kelvra_animation {

namespace {

const std::shared_ptr<const AnimationEventFn::Function>& nothing() {
  static const auto function = std::make_shared<const AnimationEventFn::Function>(
      [](kelvra_ecs::Commands&, kelvra_ecs::Entity, float, float) {});
  return function;
}

}  // namespace

AnimationEventFn::AnimationEventFn() : function_(nothing()) {}

}  // namespace kelvra_animation
