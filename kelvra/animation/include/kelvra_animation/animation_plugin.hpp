#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_animation {

// The plugin of the animation player.
//
// Stand-in: its build adds nothing yet. No animation clips, graphs or
// players exist and no animation systems run.
struct AnimationPlugin : kelvra_app::PluginBase<AnimationPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_animation
