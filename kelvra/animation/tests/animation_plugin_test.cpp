// The animation plugin: what its build registers, the one chain of six systems it schedules, and
// a whole frame on an app with transforms: a switch made before the frame is posed, propagated
// and its root event applied in that frame.

#include "kelvra_animation/animation_plugin.hpp"
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/animation_curves.hpp"
#include "kelvra_animation/animation_target.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"
#include "kelvra_animation/transition.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/server/loaders.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include "kelvra_animation/animate_targets.hpp"
#include "kelvra_animation/triggered_events.hpp"
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_math/curve.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/components.hpp>
#include <kelvra_transform/transform_reflect.hpp>
#include <kelvra_transform/plugins.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace animation_plugin_test {

using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationPlugin;
using kelvra_animation::AnimationTarget;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::graph::ThreadedAnimationGraphs;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::transition::AnimationTransitions;
using kelvra_ecs::Entity;

// The asset plugin has to come before the animation plugin, which panics without it. The clock is
// inserted by hand and moves only when a test advances it, so frame times do not depend on how
// fast the test runs.
void add_base(kelvra_app::App& app) {
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  app.world().insert_resource(kelvra_time::Time<>{});
}

TEST(AnimationPlugin, RegistersTheAssetsTheirReflectionTheLoaderAndTheResource) {
  kelvra_app::App app;
  add_base(app);
  EXPECT_EQ(AnimationPlugin{}.name(), "kelvra_animation::AnimationPlugin");
  {
    // The start-up registrations know the clip, but as an asset only once the plugin is built.
    const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
    ASSERT_NE(registry->get(kelvra_reflect::type_id_of<AnimationClip>()), nullptr);
    EXPECT_FALSE(registry->get(kelvra_reflect::type_id_of<AnimationClip>())->contains<kelvra_asset::ReflectAsset>());
  }
  // The registry read above ended with its block. Building the plugin changes that same registry,
  // adding the asset data to the clip's entry.
  app.add_plugins(AnimationPlugin{});
  auto& world = app.world();
  EXPECT_NE(world.get_resource<kelvra_asset::Assets<AnimationClip>>(), nullptr);
  EXPECT_NE(world.get_resource<kelvra_asset::Assets<AnimationGraph>>(), nullptr);
  ASSERT_NE(world.get_resource<ThreadedAnimationGraphs>(), nullptr);
  EXPECT_TRUE(world.resource<ThreadedAnimationGraphs>().graphs.empty());

  const auto& loaders = *world.resource<kelvra_asset::AssetServer>().loaders();
  // With the other arguments left empty, the extension alone must lead to the graph loader.
  EXPECT_TRUE(loaders.loaders.find(std::nullopt, std::nullopt, "animgraph", nullptr).has_value());

  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  for (const kelvra_reflect::TypeId asset : {kelvra_reflect::type_id_of<AnimationClip>(),
                                             kelvra_reflect::type_id_of<AnimationGraph>()}) {
    ASSERT_NE(registry->get(asset), nullptr);
    EXPECT_TRUE(registry->get(asset)->contains<kelvra_asset::ReflectAsset>());
  }
  // The handle type carries type data of its own, so it is checked apart from the two assets.
  EXPECT_TRUE(registry->get(kelvra_reflect::type_id_of<kelvra_asset::Handle<AnimationGraph>>())
                  ->contains<kelvra_asset::ReflectHandle>());

  // Six systems with nothing to do.
  app.update();
  // The second frame runs the systems again on a world they have already seen, which must work
  // with no player and no graph present.
  app.update();
  EXPECT_TRUE(world.resource<ThreadedAnimationGraphs>().graphs.empty());
}

// The plugin may create the resource only where there is none. Overwriting it would drop the graph
// put in beforehand, and the size would be 0 and not 1.
TEST(AnimationPlugin, KeepsThreadedGraphsInsertedBeforeIt) {
  kelvra_app::App app;
  add_base(app);
  ThreadedAnimationGraphs existing;
  existing.graphs[kelvra_asset::AssetId<AnimationGraph>(platform::base::Uuid::from_u128(7))] = {};
  app.world().insert_resource(std::move(existing));
  app.add_plugins(AnimationPlugin{});
  EXPECT_EQ(app.world().resource<ThreadedAnimationGraphs>().graphs.size(), 1u);
}

TEST(AnimationPlugin, IsUniqueAndNeedsTheAssetPlugin) {
  kelvra_app::App twice;
  add_base(twice);
  twice.add_plugins(AnimationPlugin{});
  // Adding the plugin a second time panics, which also keeps its six systems from being scheduled
  // twice.
  EXPECT_THROW(twice.add_plugins(AnimationPlugin{}), platform::base::Panic);

  kelvra_app::App early;
  early.add_plugins(kelvra_app::TaskPoolPlugin{});
  // Written out as try and catch because the message itself is examined. The explicit failure is
  // needed, since a build that did not panic would otherwise pass unnoticed.
  try {
    early.add_plugins(AnimationPlugin{});
    ADD_FAILURE() << "built without the asset plugin";
  } catch (const platform::base::Panic& panic) {
    // Only the telling part of the message is compared, so the type name and wording around it do
    // not matter.
    EXPECT_NE(std::string_view(panic.what()).find("does not exist in the `World`"), std::string_view::npos);
  }
}

TEST(AnimationPlugin, ChainsSixSystemsInAnimationSystemsBeforePropagation) {
  kelvra_app::App app;
  add_base(app);
  app.add_plugins(kelvra_transform::TransformPlugin{}, AnimationPlugin{});
  // The schedule is looked at only after a frame has run, when the executable form searched below
  // exists.
  app.update();
  const kelvra_ecs::Schedule& schedule =
      *app.world().resource<kelvra_ecs::Schedules>().get(kelvra_app::PostUpdate{}.intern());
  const kelvra_ecs::ScheduleGraph& graph = schedule.graph();
  const auto& executable = schedule.executable();

  // The chain's systems, told apart by their types.
  const std::vector<kelvra_ecs::TypeId> chain = {
      kelvra_ecs::into_system<&kelvra_animation::graph::thread_animation_graphs>().type_id(),
      kelvra_ecs::into_system<&kelvra_animation::transition::advance_transitions>().type_id(),
      kelvra_ecs::into_system<&kelvra_animation::player::advance_animations>().type_id(),
      kelvra_ecs::into_system<&kelvra_animation::animate_targets>().type_id(),
      kelvra_ecs::into_system<&kelvra_animation::trigger_untargeted_animation_events>().type_id(),
      kelvra_ecs::into_system<&kelvra_animation::transition::expire_completed_transitions>().type_id()};
  std::vector<kelvra_ecs::NodeId> nodes;
  for (const kelvra_ecs::TypeId type : chain) {
    // Looks for the system whose type id equals that of the function in the chain. Each function
    // makes a type of its own, so the list order above gives the order to check.
    const auto at = std::find_if(executable.systems.begin(), executable.systems.end(),
                                 [&](const auto& system) { return system.system->type_id() == type; });
    // Has to stop the test, because the next line turns the iterator into an index. The systems
    // and their ids are parallel lists, so one index serves both.
    ASSERT_NE(at, executable.systems.end());
    nodes.emplace_back(executable.system_ids[static_cast<std::size_t>(at - executable.systems.begin())]);
  }
  // The key is dereferenced unchecked, so only sets that the graph knows may be asked for. That is
  // why the transform plugin is added above.
  const auto set_node = [&](const kelvra_ecs::SystemSet& set) {
    return kelvra_ecs::NodeId(*graph.system_sets.key_of(set.intern()));
  };
  const kelvra_ecs::NodeId animation = set_node(kelvra_app::AnimationSystems{});
  const kelvra_ecs::NodeId propagate =
      set_node(kelvra_transform::TransformSystems(kelvra_transform::TransformSystems::Propagate));
  // Every system must be in the animation set and also have its own edge to propagation. The chain
  // itself is checked between neighbours, so the first system has no edge to look for.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(graph.hierarchy.graph.contains_edge(animation, nodes[i]));
    EXPECT_TRUE(graph.dependency.graph.contains_edge(nodes[i], propagate));
    if (i > 0) {
      EXPECT_TRUE(graph.dependency.graph.contains_edge(nodes[i - 1], nodes[i]));
    }
  }
  // Threading runs before the asset events are sent, so a graph added before a frame is threaded
  // one frame later. The whole-frame test below updates twice for this reason.
  EXPECT_TRUE(graph.dependency.graph.contains_edge(nodes[0], set_node(kelvra_asset::AssetEventSystems{})));
  // Index 3 is animate_targets. It has to write morph weights before they are inherited, or the
  // inherited ones would lag a frame behind.
  EXPECT_TRUE(graph.dependency.graph.contains_edge(nodes[3], set_node(kelvra_mesh::InheritWeightSystems{})));
  // The system that writes animated components is marked ambiguous with everything, so the
  // schedule reports no order conflicts between it and other systems.
  EXPECT_TRUE(graph.ambiguous_with_all.contains(nodes[3]));
}

// Gives the curve a writable reference, so the commit in the frame below lands in the target's own
// Transform.
struct TranslationOf {
  vecmath::Vec3& operator()(kelvra_transform::Transform& transform) const { return transform.translation; }
};
using Translation = kelvra_animation::animation_curves::AnimatedField<kelvra_transform::Transform, vecmath::Vec3,
                                                                      TranslationOf>;

// Put on the player by the clip's event. Its presence shows that the event ran, and the time is
// the one passed to the handler.
struct Stepped {
  float time = 0.0f;
};

TEST(AnimationPlugin, AFrameAppliesASwitchMadeBeforeIt) {
  kelvra_app::App app;
  add_base(app);
  app.add_plugins(kelvra_transform::TransformPlugin{}, AnimationPlugin{});
  auto& world = app.world();

  // This id is the only link between the curve in the clip and the entity that carries it in
  // AnimationTarget. Both must hold the same one or the curve moves nothing.
  const AnimationTargetId hips = AnimationTargetId::from_name("Hips");
  AnimationClip clip;
  clip.add_variable_curve_to_target(
      hips, kelvra_animation::VariableCurve::make(kelvra_animation::animation_curves::AnimatableCurve(
                Translation::new_unchecked("translation"),
                kelvra_math::curve::ConstantCurve<vecmath::Vec3>(kelvra_math::curve::Interval::from_fields(0, 1),
                                                                vecmath::Vec3(1, 2, 3)))));
  // The event belongs to the root and not to a bone, so the entity it receives is the player. It
  // acts through commands, which must have been applied by the end of the frame for the last
  // checks to hold.
  clip.events_mut()[kelvra_animation::AnimationEventTarget::root()] = {kelvra_animation::TimedAnimationEvent{
      0.0f, {kelvra_animation::AnimationEventFn([](kelvra_ecs::Commands& commands, Entity entity, float time, float) {
        commands.entity(entity).insert(Stepped{time});
      })}}};
  AnimationGraph graph = AnimationGraph::make();
  // The node returned here is what the player is told to play and is asked about later. The clip
  // hangs directly below the root with weight 1.
  const GraphNodeIndex walk =
      graph.add_clip(world.resource_mut<kelvra_asset::Assets<AnimationClip>>().add(std::move(clip)), 1.0f, graph.root);
  const AnimationGraphHandle handle{world.resource_mut<kelvra_asset::Assets<AnimationGraph>>().add(std::move(graph))};

  // The player is spawned first because the target stores its entity. The graph is reached through
  // the handle that lies beside the player.
  const Entity player = world.spawn(std::tuple{AnimationPlayer{}, AnimationTransitions{}, handle}).id();
  const Entity target =
      world.spawn(std::tuple{kelvra_transform::Transform(), AnimationTarget{hips, player}}).id();
  // The graph is threaded in the frame after it was added.
  app.update();

  {
    // Two components of one entity are borrowed for writing at the same time here. The block ends
    // both borrows before the world is used again.
    auto entity = world.entity_mut(player);
    // A zero duration means no fade, so the clip has its full weight of 1 in this very frame.
    entity.get_mut<AnimationTransitions>()->play(*entity.get_mut<AnimationPlayer>(), walk,
                                                 platform::base::Duration::ZERO);
  }
  // Moves the clock before the update, so that the frame sees 100 ms pass.
  world.resource_mut<kelvra_time::Time<>>().advance_clock(platform::base::Duration::from_millis(100));
  app.update();
  // The curve is constant, so any time within the clip gives this value; the test does not depend
  // on how far the animation has moved.
  EXPECT_EQ(world.get<kelvra_transform::Transform>(target)->translation, vecmath::Vec3(1, 2, 3));
  // The target has no parent, so its global translation equals the local one. It would still be
  // zero if propagation had run before the pose was written.
  EXPECT_EQ(world.get<kelvra_transform::GlobalTransform>(target)->translation(), vecmath::Vec3(1, 2, 3));
  ASSERT_NE(world.get<Stepped>(player), nullptr);
  // The handler receives time 0, where the event sits in the clip, although the clock moved by 100
  // ms.
  EXPECT_EQ(world.get<Stepped>(player)->time, 0.0f);
  EXPECT_EQ(world.get<AnimationPlayer>(player)->animation(walk)->weight, 1.0f);
}

}  // namespace animation_plugin_test
