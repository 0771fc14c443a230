/*
 * Registers the clip and graph assets with the app, then adds the animation systems to PostUpdate
 * as one chain. Graphs are threaded first, transitions and players advance next, and only then are
 * targets animated and untargeted events triggered; completed transitions expire last. The chain
 * runs before transform propagation, so animated transforms are in place when that starts.
 */
#include "kelvra_animation/animation_plugin.hpp"

#include "kelvra_animation/animate_targets.hpp"
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/graph_loader.hpp"
#include "kelvra_animation/player.hpp"
#include "kelvra_animation/reflect/animation_clip.hpp"
#include "kelvra_animation/reflect/animation_graph.hpp"
#include "kelvra_animation/transition.hpp"
#include "kelvra_animation/triggered_events.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_transform/plugins.hpp>

namespace kelvra_animation {

void AnimationPlugin::build(kelvra_app::App& app) {
  // The two asset types are set up ahead of the graph loader and the reflection entries that name
  // them.
  kelvra_asset::init_asset<AnimationClip>(app);
  kelvra_asset::init_asset<graph::AnimationGraph>(app);
  kelvra_asset::register_asset_loader(app, graph::AnimationGraphAssetLoader{});
  kelvra_asset::register_asset_reflect<AnimationClip>(app);
  kelvra_asset::register_asset_reflect<graph::AnimationGraph>(app);
  // thread_animation_graphs takes this resource through ResMut, so it has to exist before
  // PostUpdate first runs.
  app.init_resource<graph::ThreadedAnimationGraphs>();
  // chain() fixes the listed order, so moving an entry changes which data the later systems see in
  // the same frame.
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::group(
          kelvra_ecs::into_configs(kelvra_ecs::into_system<&graph::thread_animation_graphs>())
              .before(kelvra_asset::AssetEventSystems{}),
          kelvra_ecs::into_system<&transition::advance_transitions>(),
          kelvra_ecs::into_system<&player::advance_animations>(),
          kelvra_ecs::into_configs(kelvra_ecs::into_system<&animate_targets>())
              .before(kelvra_mesh::InheritWeightSystems{})
              .ambiguous_with_all(),
          kelvra_ecs::into_system<&trigger_untargeted_animation_events>(),
          kelvra_ecs::into_system<&transition::expire_completed_transitions>())
          .chain()
          .in_set(kelvra_app::AnimationSystems{})
          .before(kelvra_transform::TransformSystems(kelvra_transform::TransformSystems::Propagate)));
}

}  // namespace kelvra_animation
