#include "kelvra_animation/animation_plugin.hpp"

namespace kelvra_animation {

void AnimationPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_animation
