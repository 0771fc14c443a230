// Cross-fades: what `play` does to the main node and the fades, how `advance_transitions` shares
// the weights out, what `expire_completed_transitions` stops, and the three in frame order on an app.

#include "kelvra_animation/transition.hpp"
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_time/time.hpp>

#include <platform/base/duration.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace transition_test {

using kelvra_animation::GraphNodeIndex;
using kelvra_animation::player::ActiveAnimation;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;
using kelvra_animation::transition::advance_transitions_of;
using kelvra_animation::transition::AnimationTransition;
using kelvra_animation::transition::AnimationTransitions;
using kelvra_animation::transition::weight_decline_per_sec;
using kelvra_ecs::Entity;
using platform::base::Duration;

// The root of a graph has index 0, so clips added to a fresh graph start at 1. The app test at the
// end asserts that its graph hands out these indices.
constexpr GraphNodeIndex IDLE{1};
constexpr GraphNodeIndex WALK{2};
constexpr GraphNodeIndex RUN{3};
const Duration FADE(0, 180'000'000);
constexpr float INF = std::numeric_limits<float>::infinity();

// With no earlier main node there is nothing to fade out, so `play` records no fade.
TEST(AnimationTransitions, FirstPlayWithZeroDurationMakesTheMainNodeAtFullWeight) {
  AnimationTransitions transitions;
  AnimationPlayer player;
  ActiveAnimation& active = transitions.play(player, IDLE, Duration::ZERO);
  // `play` returns the player's own entry, not a copy, which is why setters chained on its result
  // take effect.
  EXPECT_EQ(&active, player.animation(IDLE));
  EXPECT_EQ(active, ActiveAnimation{});
  EXPECT_EQ(transitions.main_animation, IDLE);
  EXPECT_TRUE(transitions.transitions.empty());
  // A weight set by hand on the main node does not last: the next advance gives it whatever the
  // fades leave, here the full 1.0.
  active.set_weight(0.25f);
  advance_transitions_of(transitions, player, 0.0f);
  EXPECT_EQ(player.animation(IDLE)->weight, 1.0f);
}

TEST(AnimationTransitions, PlayOfTheMainNodeRestartsItWithoutAFade) {
  AnimationTransitions transitions;
  AnimationPlayer player;
  // The update at the end of the chain moves the entry to 0.3, so that the restart below has
  // something to reset.
  transitions.play(player, IDLE, Duration::ZERO)
      .set_weight(0.4f)
      .set_speed(2.0f)
      .set_repeat(RepeatAnimation::forever())
      .update(0.3f, 1.0f);
  // The fade duration has no effect here, because a node does not fade out against itself. The
  // entry restarts with its weight, speed and repeat mode kept.
  ActiveAnimation& again = transitions.play(player, IDLE, FADE);
  ActiveAnimation expected;
  expected.set_weight(0.4f).set_speed(2.0f).set_repeat(RepeatAnimation::forever());
  EXPECT_EQ(again, expected);
  EXPECT_EQ(transitions.main_animation, IDLE);
  EXPECT_TRUE(transitions.transitions.empty());
}

TEST(AnimationTransitions, PausedOldMainIsLeftAsItIs) {
  AnimationTransitions transitions;
  AnimationPlayer player;
  transitions.play(player, IDLE, Duration::ZERO).set_weight(0.6f).set_paused(true);
  transitions.play(player, WALK, FADE);
  // No fade names IDLE, so later advances leave its weight alone and expiry has no reason to stop
  // it. The weights then add up to 1.6, not 1.
  EXPECT_TRUE(transitions.transitions.empty());
  advance_transitions_of(transitions, player, 0.1f);
  ASSERT_NE(player.animation(IDLE), nullptr);
  EXPECT_TRUE(player.animation(IDLE)->is_paused());
  EXPECT_EQ(player.animation(IDLE)->weight, 0.6f);
  EXPECT_EQ(player.animation(WALK)->weight, 1.0f);
}

// Follows a switch that is turned back halfway. A node must not be main and fading at once, so its
// old fade has to go when it is played again.
TEST(AnimationTransitions, PlayOfAFadingNodeCancelsItsFade) {
  AnimationTransitions transitions;
  AnimationPlayer player;
  transitions.play(player, IDLE, Duration::ZERO);
  transitions.play(player, WALK, FADE);
  ASSERT_EQ(transitions.transitions, (std::vector<AnimationTransition>{{1.0f, 5.5555553f, IDLE}}));
  // Half of the fade: 1.0 - 0.09 * 5.5555553 is about 0.5, and WALK as main gets the other half.
  advance_transitions_of(transitions, player, 0.09f);
  // Moves IDLE off its start so that the reset checked below can be seen.
  player.animation(IDLE)->update(0.09f, 1.0f);
  // The stored value, not 0.5, goes into the exact comparisons below, since the share is 0.5 just
  // up to rounding.
  const float idle_share = player.animation(IDLE)->weight;
  EXPECT_FLOAT_EQ(idle_share, 0.5f);

  // WALK now fades from the weight it had as main; IDLE restarts and takes the rest.
  ActiveAnimation& idle = transitions.play(player, IDLE, FADE);
  EXPECT_EQ(idle.seek_time, 0.0f);
  EXPECT_FALSE(idle.last_seek_time.has_value());
  EXPECT_EQ(transitions.main_animation, IDLE);
  // One fade remains: IDLE's own was removed, and WALK starts at its current weight instead of
  // jumping back to 1.0.
  ASSERT_EQ(transitions.transitions,
            (std::vector<AnimationTransition>{{1.0f - idle_share, 5.5555553f, WALK}}));
  // With a zero delta the finite rates take nothing off, so this call just hands the weights to
  // the player.
  advance_transitions_of(transitions, player, 0.0f);
  EXPECT_EQ(player.animation(WALK)->weight, 1.0f - idle_share);
  // Written as the same two subtractions the advance performs, because `1.0f - (1.0f - x)` need
  // not equal `x` in floats.
  EXPECT_EQ(player.animation(IDLE)->weight, 1.0f - (1.0f - idle_share));
}

// The rate is 1 divided by the duration in seconds: 2.5 s gives 0.4. A duration of zero gives
// infinity rather than an error, and the advance has to cope with that.
TEST(AnimationTransitions, DeclineRates) {
  EXPECT_EQ(weight_decline_per_sec(FADE), 5.5555553f);
  EXPECT_EQ(weight_decline_per_sec(Duration::ZERO), INF);
  EXPECT_EQ(weight_decline_per_sec(Duration(2, 500'000'000)), 0.4f);

  // A fade from 1.0 over 0.18 s is still on after 0.17 s of clock time and over after 0.19 s.
  for (const auto& [seconds, over] : std::vector<std::pair<float, bool>>{{0.17f, false}, {0.19f, true}}) {
    SCOPED_TRACE(seconds);
    AnimationTransitions transitions;
    transitions.transitions.push_back({1.0f, weight_decline_per_sec(FADE), IDLE});
    AnimationPlayer player;
    advance_transitions_of(transitions, player, seconds);
    // 0.17 s leaves 1 - 0.944, about 0.056. 0.19 s would go below zero and is held at exactly 0,
    // the value that marks a fade as over. The player is empty, so the decline does not depend on
    // an entry.
    EXPECT_EQ(transitions.transitions[0].current_weight == 0.0f, over);
  }
}

// The list is read from its end, and a fade takes its fraction of what the newer ones left. WALK
// takes 0.8 of 1, IDLE takes 0.5 of the remaining 0.2, which is 0.1, and the main node RUN gets
// the last 0.1. The sum is therefore 1 whatever the stored weights are.
TEST(AdvanceTransitions, SharesTheWeightsNewestFirst) {
  AnimationTransitions transitions;
  AnimationPlayer player;
  player.start(IDLE);
  player.start(WALK);
  player.start(RUN);
  transitions.main_animation = RUN;
  transitions.transitions = {{0.5f, 1.0f, IDLE}, {0.8f, 1.0f, WALK}};
  advance_transitions_of(transitions, player, 0.0f);
  EXPECT_FLOAT_EQ(player.animation(WALK)->weight, 0.8f);
  EXPECT_FLOAT_EQ(player.animation(IDLE)->weight, 0.1f);
  EXPECT_FLOAT_EQ(player.animation(RUN)->weight, 0.1f);
  // The advance leaves the list at its length even when a fade is spent; removal belongs to
  // expiry.
  EXPECT_EQ(transitions.transitions.size(), 2u);

  // A faded node missing from the player still declines but takes nothing; an overshoot stops at 0.
  player.stop(WALK);
  transitions.transitions = {{0.5f, 1.0f, IDLE}, {0.5f, 2.0f, WALK}};
  // IDLE goes from 0.5 to 0.25 and WALK from 0.5 to 0. With WALK gone from the player, IDLE takes
  // 0.25 of the full weight and RUN the other 0.75. The values are binary fractions, so exact
  // comparison works.
  advance_transitions_of(transitions, player, 0.25f);
  EXPECT_EQ(transitions.transitions[1].current_weight, 0.0f);
  EXPECT_EQ(transitions.transitions[0].current_weight, 0.25f);
  EXPECT_EQ(player.animation(IDLE)->weight, 0.25f);
  EXPECT_EQ(player.animation(RUN)->weight, 0.75f);
}

// An infinite rate times a zero delta is NaN, and so is the weight after subtracting it. The
// advance must turn that into 0, or an instant switch in a paused frame would leave NaN weights in
// the player.
TEST(AdvanceTransitions, ZeroDurationFadeEndsEvenWithAZeroDelta) {
  AnimationTransitions transitions;
  AnimationPlayer player;
  transitions.play(player, IDLE, Duration::ZERO);
  transitions.play(player, WALK, Duration::ZERO);
  advance_transitions_of(transitions, player, 0.0f);
  EXPECT_EQ(transitions.transitions[0].current_weight, 0.0f);
  EXPECT_EQ(player.animation(IDLE)->weight, 0.0f);
  EXPECT_EQ(player.animation(WALK)->weight, 1.0f);
}

// An app running, in `PostUpdate`, the fade advance, a probe of the players' weights, then expiry.
struct FadeApp {
  kelvra_app::App app;
  // Gains one value per frame in an app with the advance, empty when the entity has no player or
  // the player has no such entry.
  std::vector<std::optional<float>> probed;  // the weight of `probe_node` on the probed entity
  // To be set after spawning and before the first frame, because the weight probe reads it while
  // the frame runs.
  Entity probe_entity;
  GraphNodeIndex probe_node{0};
  std::vector<Entity> changed;  // the players marked changed in the latest frame, by index

  // Runs last in the frame.
  void add_change_probe() {
    // `Last` comes after `PostUpdate`, so the marks of both the advance and the expiry of the same
    // frame are seen.
    app.add_systems(kelvra_app::Last{},
                    kelvra_ecs::into_system(
                        [this](kelvra_ecs::Query<Entity, kelvra_ecs::Changed<AnimationPlayer>> players) {
                          changed.clear();
                          for (const Entity entity : players.iter()) changed.push_back(entity);
                          std::sort(changed.begin(), changed.end(),
                                    [](Entity a, Entity b) { return a.index() < b.index(); });
                        }));
  }

  // Without the advance, weights written by a test reach expiry unchanged. The systems capture
  // `this`, so an app object must not be moved once built.
  explicit FadeApp(bool with_advance = true) {
    app.add_plugins(kelvra_app::TaskPoolPlugin{});
    app.world().insert_resource(kelvra_time::Time<>{});
    add_change_probe();
    if (!with_advance) {
      app.add_systems(kelvra_app::PostUpdate{},
                      kelvra_ecs::into_system<&kelvra_animation::transition::expire_completed_transitions>());
      // Leaves out the weight probe too, so `probed` stays empty in this mode.
      return;
    }
    // The order matters to the tests: the probe sits between the two systems, where a spent node
    // already has weight 0 but has not yet been stopped.
    app.add_systems(
        kelvra_app::PostUpdate{},
        kelvra_ecs::group(
            kelvra_ecs::into_system<&kelvra_animation::transition::advance_transitions>(),
            kelvra_ecs::into_system([this](kelvra_ecs::Query<const AnimationPlayer&> players) {
              const auto player = players.get(probe_entity);
              const ActiveAnimation* active = player ? player->get().animation(probe_node) : nullptr;
              probed.push_back(active ? std::optional<float>(active->weight) : std::nullopt);
            }),
            kelvra_ecs::into_system<&kelvra_animation::transition::expire_completed_transitions>())
            .chain());
  }

  // The clock is moved before the update so that the systems see this delta; a zero duration
  // stands for a paused frame.
  void frame(Duration delta) {
    app.world().resource_mut<kelvra_time::Time<>>().advance_clock(delta);
    app.update();
  }
};

TEST(TransitionSystems, ZeroDurationSwitchStopsTheOldNodeAtTheEndOfTheFrame) {
  FadeApp test;
  auto& world = test.app.world();
  test.probe_entity = world.spawn(std::tuple{AnimationTransitions{}, AnimationPlayer{}}).id();
  test.probe_node = IDLE;
  const auto play = [&](GraphNodeIndex node, Duration duration) {
    // Both pointers are fetched anew for a call, so none is held across a frame.
    auto* transitions = world.get_mut<AnimationTransitions>(test.probe_entity);
    auto* player = world.get_mut<AnimationPlayer>(test.probe_entity);
    transitions->play(*player, node, duration);
  };
  play(IDLE, Duration::ZERO);
  test.frame(Duration::ZERO);
  play(WALK, Duration::ZERO);
  test.frame(Duration::ZERO);
  // The second value is 0.0 and not empty: IDLE was still in the player when the probe ran and was
  // removed by expiry afterwards in the same frame.
  EXPECT_EQ(test.probed, (std::vector<std::optional<float>>{1.0f, 0.0f}));
  const AnimationPlayer& player = *world.get<AnimationPlayer>(test.probe_entity);
  EXPECT_EQ(player.animation(IDLE), nullptr);
  EXPECT_EQ(player.animation(WALK)->weight, 1.0f);
  EXPECT_TRUE(world.get<AnimationTransitions>(test.probe_entity)->transitions.empty());
}

// Expiry drops a fade whose weight equals 0 and stops its node, keeping the others in their order.
TEST(TransitionSystems, ExpiryDropsSpentFadesInOrderAndLeavesLoneComponents) {
  // Expiry alone: the fade advance would turn the NaN weight into 0.
  FadeApp test(false);
  auto& world = test.app.world();
  AnimationPlayer player;
  for (const GraphNodeIndex node : {IDLE, WALK, RUN}) player.start(node);
  AnimationTransitions transitions;
  // Four cases: 0.0 is spent, 0.2 is still running, NaN equals nothing and so stays, and -0.0
  // compares equal to 0 and goes. Node 9 has no entry in the player, so stopping it has to be
  // harmless.
  transitions.transitions = {{0.0f, 0.0f, IDLE},
                             {0.2f, 0.0f, WALK},
                             {std::numeric_limits<float>::quiet_NaN(), 0.0f, RUN},
                             {-0.0f, 0.0f, GraphNodeIndex{9}}};
  test.probe_entity = world.spawn(std::tuple{transitions, player}).id();
  // Has fades but no player. Expiry needs both components, so this list keeps its four entries,
  // including the spent ones.
  const Entity lone = world.spawn(transitions).id();
  test.frame(Duration::ZERO);

  const auto& kept = world.get<AnimationTransitions>(test.probe_entity)->transitions;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].animation, WALK);
  EXPECT_EQ(kept[1].animation, RUN);
  // NaN does not equal itself, so `isnan` is needed here rather than a comparison.
  EXPECT_TRUE(std::isnan(kept[1].current_weight));
  const AnimationPlayer& after = *world.get<AnimationPlayer>(test.probe_entity);
  EXPECT_EQ(after.animation(IDLE), nullptr);
  EXPECT_NE(after.animation(WALK), nullptr);
  EXPECT_NE(after.animation(RUN), nullptr);
  EXPECT_EQ(world.get<AnimationTransitions>(lone)->transitions.size(), 4u);
}

TEST(TransitionSystems, AdvanceEndsANaNFadeAndTheNodeIsStopped) {
  FadeApp test;
  auto& world = test.app.world();
  AnimationPlayer player;
  player.start(IDLE);
  player.start(WALK);
  AnimationTransitions transitions;
  transitions.main_animation = WALK;
  // Subtracting 0.01 from NaN is still NaN, so without special care the fade would neither reach 0
  // nor be expired.
  transitions.transitions = {{std::numeric_limits<float>::quiet_NaN(), 1.0f, IDLE}};
  test.probe_entity = world.spawn(std::tuple{transitions, player}).id();
  test.probe_node = IDLE;
  test.frame(Duration::from_millis(10));
  EXPECT_EQ(test.probed, (std::vector<std::optional<float>>{0.0f}));
  EXPECT_TRUE(world.get<AnimationTransitions>(test.probe_entity)->transitions.empty());
  EXPECT_EQ(world.get<AnimationPlayer>(test.probe_entity)->animation(IDLE), nullptr);
  // The NaN fade took no share, so WALK gets the full weight; a NaN share would have spread to the
  // main node.
  EXPECT_EQ(world.get<AnimationPlayer>(test.probe_entity)->animation(WALK)->weight, 1.0f);
}

}  // namespace transition_test

namespace transition_test {

// Change marks must stay meaningful for other systems, so an entity with neither a main node nor a
// fade keeps its player unmarked even though the systems run.
TEST(TransitionSystems, PlayersAreMarkedOnlyWhenTheFadesConcernThem) {
  FadeApp test;
  auto& world = test.app.world();
  AnimationPlayer player;
  player.start(IDLE);
  AnimationTransitions main_missing;
  // WALK has no entry in this player. Having a main node is enough for the mark, whether or not
  // the player holds it.
  main_missing.main_animation = WALK;
  AnimationTransitions fade_missing;
  // A rate of 0 keeps the weight at 0.5, so the fade does not expire and the mark in the second
  // frame comes from the advance.
  fade_missing.transitions = {{0.5f, 0.0f, RUN}};
  const Entity idle = world.spawn(std::tuple{AnimationTransitions{}, player}).id();
  const Entity with_main = world.spawn(std::tuple{main_missing, player}).id();
  const Entity with_fade = world.spawn(std::tuple{fade_missing, player}).id();
  test.frame(Duration::ZERO);
  // The first frame reports all three players as freshly spawned; the second shows just the marks
  // made by the systems.
  test.frame(Duration::ZERO);
  EXPECT_EQ(test.changed, (std::vector<Entity>{with_main, with_fade}));
  EXPECT_EQ(*world.get<AnimationPlayer>(idle), player);
}

TEST(TransitionSystems, ExpiryMarksAPlayerOnlyWhenItStopsANode) {
  FadeApp test(false);
  auto& world = test.app.world();
  AnimationPlayer player;
  player.start(IDLE);
  const Entity stops = world.spawn(std::tuple{AnimationTransitions{}, player}).id();
  const Entity no_entry = world.spawn(std::tuple{AnimationTransitions{}, player}).id();
  // Uses up the marks left by spawning, so the next frame reports expiry alone.
  test.frame(Duration::ZERO);
  // Only the transitions are borrowed mutably here, so the test itself does not mark the players.
  world.get_mut<AnimationTransitions>(stops)->transitions = {{0.0f, 0.0f, IDLE}};
  world.get_mut<AnimationTransitions>(no_entry)->transitions = {{0.0f, 0.0f, WALK}};
  test.frame(Duration::ZERO);
  // Both spent fades are dropped, but WALK has no entry in the second player, so that player stays
  // unmarked.
  EXPECT_EQ(test.changed, std::vector<Entity>{stops});
  EXPECT_TRUE(world.get<AnimationTransitions>(no_entry)->transitions.empty());
  EXPECT_EQ(world.get<AnimationPlayer>(stops)->animation(IDLE), nullptr);
}

}  // namespace transition_test

namespace transition_test {

// The switch of an avatar: idle started at once, then walk faded in over 0.18 s, each played forever,
// with the fade advance, the playback advance and expiry in frame order.
TEST(TransitionSystems, AFadeRunsAlongsidePlaybackAndEndsWithTheOldNodeStopped) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<kelvra_animation::AnimationClip>(app);
  kelvra_asset::init_asset<kelvra_animation::graph::AnimationGraph>(app);
  app.world().insert_resource(kelvra_time::Time<>{});
  // Weights are set first, then playback moves, then spent nodes are stopped. With expiry last, a
  // node that has just reached weight 0 keeps its entry through the playback step of that frame.
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::group(
                      kelvra_ecs::into_system<&kelvra_animation::transition::advance_transitions>(),
                      kelvra_ecs::into_system<&kelvra_animation::player::advance_animations>(),
                      kelvra_ecs::into_system<&kelvra_animation::transition::expire_completed_transitions>())
                      .chain());
  auto& world = app.world();
  kelvra_animation::AnimationClip clip;
  clip.set_duration(1.0f);
  const auto clip_handle =
      world.resource_mut<kelvra_asset::Assets<kelvra_animation::AnimationClip>>().add(std::move(clip));
  auto graph = kelvra_animation::graph::AnimationGraph::make();
  // The two nodes share one clip yet have separate entries in the player. The assertions tie the
  // constants to the indices this graph gives out.
  ASSERT_EQ(graph.add_clip(clip_handle, 1.0f, graph.root), IDLE);
  ASSERT_EQ(graph.add_clip(clip_handle, 1.0f, graph.root), WALK);
  const kelvra_animation::graph::AnimationGraphHandle handle{
      world.resource_mut<kelvra_asset::Assets<kelvra_animation::graph::AnimationGraph>>().add(
          std::move(graph))};
  const Entity avatar = world.spawn(std::tuple{AnimationTransitions{}, AnimationPlayer{}, handle}).id();
  const auto play = [&](GraphNodeIndex node, Duration duration) {
    auto* transitions = world.get_mut<AnimationTransitions>(avatar);
    // The repeat mode is set after `play`, because a new entry starts as a play-once.
    transitions->play(*world.get_mut<AnimationPlayer>(avatar), node, duration)
        .set_repeat(RepeatAnimation::forever());
  };
  const auto frame = [&](Duration delta) {
    world.resource_mut<kelvra_time::Time<>>().advance_clock(delta);
    app.update();
  };
  // Looks the player up at each use, so no reference is kept across a frame.
  const auto player = [&]() -> const AnimationPlayer& { return *world.get<AnimationPlayer>(avatar); };

  play(IDLE, Duration::ZERO);
  frame(Duration::from_millis(100));
  EXPECT_EQ(player().animation(IDLE)->weight, 1.0f);
  EXPECT_FLOAT_EQ(player().animation(IDLE)->seek_time, 0.1f);

  play(WALK, FADE);
  // Half of the 0.18 s fade, so both weights are 0.5. Both nodes keep playing meanwhile: IDLE goes
  // from 0.1 to 0.19 and WALK from 0 to 0.09.
  frame(Duration::from_millis(90));
  EXPECT_FLOAT_EQ(player().animation(IDLE)->weight, 0.5f);
  EXPECT_FLOAT_EQ(player().animation(WALK)->weight, 0.5f);
  EXPECT_FLOAT_EQ(player().animation(IDLE)->seek_time, 0.19f);
  EXPECT_FLOAT_EQ(player().animation(WALK)->seek_time, 0.09f);

  // 0.19 s have passed since the switch, more than the 0.18 s of the fade. IDLE's weight is held
  // at 0, expiry stops it in this same frame, and WALK gets exactly 1.0 with no rounding left
  // over.
  frame(Duration::from_millis(100));
  EXPECT_EQ(player().animation(IDLE), nullptr);
  EXPECT_EQ(player().animation(WALK)->weight, 1.0f);
  EXPECT_TRUE(world.get<AnimationTransitions>(avatar)->transitions.empty());
}

}  // namespace transition_test
