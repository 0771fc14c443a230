#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_animation {

// Wires animation into an app: the clip and graph asset types with their reflection, the graph
// file loader, the `ThreadedAnimationGraphs` resource (an existing one is kept), and one chain of
// six systems in `PostUpdate`, inside `AnimationSystems` and before transform propagation:
//
//   thread_animation_graphs        (before the asset events)
//   advance_transitions
//   advance_animations
//   animate_targets                (before morph weight inheritance; ambiguous with every system)
//   trigger_untargeted_animation_events
//   expire_completed_transitions
//
// Needs the asset plugin built before it. Unique: a second one is refused.
struct AnimationPlugin : kelvra_app::PluginBase<AnimationPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_animation
