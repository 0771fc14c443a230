// Playback state: one frame of `update` in each repeat mode and direction, the operations of the
// player, and `advance_animations` on an app (which entries it moves, which players it marks).

#include "kelvra_animation/player.hpp"
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"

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

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace player_test {

using kelvra_animation::AnimationClip;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::player::ActiveAnimation;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;
using kelvra_ecs::Entity;

// One row of the update table: the first four values after the name set up the entry and the step,
// and the `want_` values are what one `update` must leave. Seek times are compared bit for bit, so
// a row gives either the same float expression, such as `1.8f + 0.5f`, or the exact rounded
// result.
struct UpdateCase {
  std::string name;
  RepeatAnimation repeat;
  float speed;
  float duration;
  float seek;
  float delta;
  float want_seek;
  std::uint32_t want_completions;
  bool want_just_completed;
};

// Other tests build their expected values from `ActiveAnimation{}`, so a changed default shows
// here first. The empty `last_seek_time` is what tells an entry that has not been updated from one
// whose last position was 0.
TEST(ActiveAnimation, DefaultsAreAFreshForwardPlayOnce) {
  const ActiveAnimation active;
  EXPECT_EQ(active.weight, 1.0f);
  EXPECT_EQ(active.repeat, RepeatAnimation::never());
  EXPECT_EQ(active.speed, 1.0f);
  EXPECT_EQ(active.elapsed, 0.0f);
  EXPECT_EQ(active.seek_time, 0.0f);
  EXPECT_FALSE(active.last_seek_time.has_value());
  EXPECT_EQ(active.completions, 0u);
  EXPECT_FALSE(active.just_completed);
  EXPECT_FALSE(active.is_paused());
  EXPECT_FALSE(active.is_finished());
}

// The seek time moves by delta times speed, and reaching an end of the clip counts as a
// completion. Whether the position then wraps depends on the repeat mode: 1.8 + 0.5 on a 2 s clip
// stays at 2.3 for a play-once entry and becomes 0.3 for a repeating one.
TEST(ActiveAnimation, OneUpdateInEachModeAndDirection) {
  // Forward and backward wrapping differ. Forward takes the remainder, so 0.5 + 3.2 = 3.7 on a 1 s
  // clip gives 0.7 after several laps but one completion. Backward adds the duration a single
  // time, so 0.2 - 2.5 = -2.3 on a 2 s clip gives -0.3, which is still below zero.
  const std::vector<UpdateCase> cases = {
      {"fresh entry, mid clip", RepeatAnimation::never(), 1.0f, 2.0f, 0.0f, 0.5f, 0.5f, 0, false},
      {"never: the finishing pass is not wrapped", RepeatAnimation::never(), 1.0f, 2.0f, 1.8f, 0.5f,
       1.8f + 0.5f, 1, true},
      {"forever: wraps by the remainder", RepeatAnimation::forever(), 1.0f, 2.0f, 1.8f, 0.5f, 0.29999995f, 1,
       true},
      {"forever: several laps, one completion", RepeatAnimation::forever(), 1.0f, 1.0f, 0.5f, 3.2f,
       0.70000005f, 1, true},
      {"forever: end reached exactly wraps to 0", RepeatAnimation::forever(), 1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 1,
       true},
      {"reverse past the start adds the duration", RepeatAnimation::forever(), -1.0f, 2.0f, 0.2f, 0.5f,
       (0.2f - 0.5f) + 2.0f, 1, true},
      {"reverse by more than the clip adds it once", RepeatAnimation::forever(), -1.0f, 2.0f, 0.2f, 2.5f,
       (0.2f - 2.5f) + 2.0f, 1, true},
      {"reverse never: stays below zero", RepeatAnimation::never(), -1.0f, 2.0f, 0.2f, 0.5f, 0.2f - 0.5f, 1,
       true},
      {"speed scales the step", RepeatAnimation::never(), 2.0f, 2.0f, 0.25f, 0.5f, 1.25f, 0, false},
      {"speed 0 never moves or completes", RepeatAnimation::never(), 0.0f, 1.0f, 0.0f, 5.0f, 0.0f, 0, false},
      {"count 0 is finished from the start", RepeatAnimation::count(0), 1.0f, 1.0f, 0.4f, 5.0f, 0.4f, 0,
       false},
      {"count 2: the first pass wraps", RepeatAnimation::count(2), 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 1, true},
      {"zero-length clip, forever: seek time 0, not NaN", RepeatAnimation::forever(), 1.0f, 0.0f, 0.0f, 0.5f,
       0.0f, 1, true},
      {"zero-length clip, never: stays past the end", RepeatAnimation::never(), 1.0f, 0.0f, 0.0f, 0.5f, 0.5f,
       1, true},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveAnimation active;
    active.set_repeat(c.repeat).set_speed(c.speed);
    // Written directly rather than reached by an update, so the entry starts mid clip while
    // `last_seek_time` is still empty.
    active.seek_time = c.seek;
    active.update(c.delta, c.duration);
    EXPECT_EQ(active.seek_time, c.want_seek);
    EXPECT_EQ(active.completions, c.want_completions);
    EXPECT_EQ(active.just_completed, c.want_just_completed);
    // The assertion guards the dereference below. The value is the position before the step, and
    // it is recorded even in the count 0 row, where nothing moves.
    ASSERT_TRUE(active.last_seek_time.has_value());
    EXPECT_EQ(*active.last_seek_time, c.seek);
    // An entry with count 0 is finished with zero completions, so its `elapsed` stays at 0. For
    // the other rows `elapsed` takes the raw delta, not the scaled one: at speed 2 the seek time
    // moves by 1.0 while `elapsed` grows by 0.5.
    const bool finished_before = c.repeat == RepeatAnimation::count(0);
    EXPECT_EQ(active.elapsed, finished_before ? 0.0f : c.delta);
  }
}

// A play-once entry at 1.8 passes the end of a 2 s clip with the first update, so the second one
// meets an entry that is already finished.
TEST(ActiveAnimation, AFinishedEntryOnlyTracksItsLastSeekTime) {
  ActiveAnimation active;
  active.seek_time = 1.8f;
  active.update(0.5f, 2.0f);
  ASSERT_TRUE(active.is_finished());
  // Copied before the second update and compared as a whole, so `elapsed`, `completions` and
  // `seek_time` are shown to stay put. Two fields differ: the completion flag is cleared, and
  // `last_seek_time` goes from 1.8 to 2.3.
  ActiveAnimation expected = active;
  expected.just_completed = false;
  expected.last_seek_time = active.seek_time;
  active.update(0.5f, 2.0f);
  EXPECT_EQ(active, expected);
}

// With steps of 0.6 on a 1 s clip the seek time goes 0.6, then 1.2 wrapped to 0.2, then 0.8, then
// 1.4. The last value is not wrapped because that pass uses up the count of two.
TEST(ActiveAnimation, CountTwoStopsPastTheEndOnTheSecondPass) {
  ActiveAnimation active;
  active.set_repeat(RepeatAnimation::count(2));
  const std::vector<float> seeks = {0.6f, 0.20000005f, 0.8000001f, 1.4000001f};
  const std::vector<std::uint32_t> completions = {0, 1, 1, 2};
  for (std::size_t frame = 0; frame < seeks.size(); ++frame) {
    SCOPED_TRACE(frame);
    active.update(0.6f, 1.0f);
    EXPECT_FLOAT_EQ(active.seek_time, seeks[frame]);
    EXPECT_EQ(active.completions, completions[frame]);
  }
  EXPECT_TRUE(active.is_finished());
  EXPECT_TRUE(active.just_completed);
}

// The end of a zero-length clip is at 0, so an update completes a pass without moving. A plain
// floating-point remainder by a duration of 0 would give NaN, which would then stick in the seek
// time.
TEST(ActiveAnimation, ZeroLengthClipKeepsCompletingWithoutNaN) {
  ActiveAnimation active;
  active.set_repeat(RepeatAnimation::forever());
  for (std::uint32_t frame = 1; frame <= 3; ++frame) {
    active.update(frame == 2 ? 0.0f : 0.25f, 0.0f);
    EXPECT_EQ(active.seek_time, 0.0f);
    EXPECT_EQ(active.completions, frame);  // seek time 0 is at the end even with delta 0
  }
}

// The counter is unsigned and rolls over from its maximum to 0, which a forever entry must survive
// without counting as finished. 0.9 + 0.2 passes the 1 s end and triggers that roll-over.
TEST(ActiveAnimation, CompletionsWrapAndFinishChecksFollowTheMode) {
  ActiveAnimation active;
  active.set_repeat(RepeatAnimation::forever());
  active.completions = std::numeric_limits<std::uint32_t>::max();
  active.seek_time = 0.9f;
  active.update(0.2f, 1.0f);
  EXPECT_EQ(active.completions, 0u);
  EXPECT_FALSE(active.is_finished());
  // `is_finished` works from the current mode and the counter, so changing either on a live entry
  // changes the answer at once: with count 3, two completions are not enough and three are.
  active.set_repeat(RepeatAnimation::count(3));
  active.completions = 2;
  EXPECT_FALSE(active.is_finished());
  active.completions = 3;
  EXPECT_TRUE(active.is_finished());
}

// `start` creates a default entry for a node without one and resets the playback state of an
// existing one, keeping its settings. `stop` removes the entry altogether.
TEST(AnimationPlayer, StartReplayAndStop) {
  AnimationPlayer player;
  const GraphNodeIndex node{3};
  EXPECT_EQ(player.animation(node), nullptr);
  EXPECT_EQ(player.start(node), ActiveAnimation{});

  // A finished entry restarts with its weight, speed, repeat mode and pause flag.
  ActiveAnimation& active = *player.animation(node);
  active.set_weight(0.3f).set_speed(2.0f);
  active.seek_time = 1.9f;
  // At speed 2 the step is 1.0, so 1.9 becomes 2.9, past the 2 s end, and the play-once entry
  // finishes.
  active.update(0.5f, 2.0f);
  ASSERT_TRUE(active.is_finished());
  active.paused = true;
  ActiveAnimation& restarted = player.start(node);
  // The restart happens in place: the reference taken earlier still names the entry of this node.
  EXPECT_EQ(&restarted, &active);
  ActiveAnimation expected;
  expected.set_weight(0.3f).set_speed(2.0f).set_paused(true);
  EXPECT_EQ(restarted, expected);

  player.stop(node);
  // Stopping a node that has no entry does nothing, so callers need not check first.
  player.stop(node);
  EXPECT_EQ(player.animation(node), nullptr);
  EXPECT_TRUE(player.active_animations.empty());
}

// A graph of the root blend node (0), a clip node with a loaded 2 s clip (1), a clip node whose
// clip is not loaded (2) and a blend node (3).
struct Fixture {
  kelvra_asset::Assets<AnimationClip> clips;
  // Initialised before the constructor body runs, which needs `graph.root` as the parent of the
  // nodes it adds.
  AnimationGraph graph = AnimationGraph::make();
  Fixture() {
    AnimationClip clip;
    clip.set_duration(2.0f);
    // The order of the adds fixes the node indices 1, 2 and 3 that the tests use as plain numbers,
    // so a new node belongs after the existing ones.
    graph.add_clip(clips.add(std::move(clip)), 1.0f, graph.root);
    // The handle is made from an id that is not added to `clips`, so a lookup through it finds no
    // clip.
    graph.add_clip(kelvra_asset::Handle<AnimationClip>(platform::base::Uuid::from_u128(0x77)), 1.0f,
                   graph.root);
    graph.add_blend(1.0f, graph.root);
  }
};

TEST(AdvancePlayer, MovesOnlyUnpausedEntriesOfLoadedClipNodes) {
  Fixture fixture;
  AnimationPlayer player;
  for (std::uint32_t node = 0; node <= 4; ++node) player.start(GraphNodeIndex{node});
  ActiveAnimation& paused = player.start(GraphNodeIndex{5});
  // Serves as a witness: a skipped entry keeps the flag set, and the comparison with the copy
  // below would notice it being cleared.
  paused.just_completed = true;
  paused.paused = true;
  const AnimationPlayer before = player;

  kelvra_animation::player::advance_player(player, fixture.graph, fixture.clips, 0.5f);
  const ActiveAnimation& clip_entry = *player.animation(GraphNodeIndex{1});
  EXPECT_EQ(clip_entry.seek_time, 0.5f);
  EXPECT_EQ(clip_entry.elapsed, 0.5f);
  // An empty optional does not equal a value, so this also shows that `last_seek_time` was set.
  EXPECT_EQ(clip_entry.last_seek_time, 0.0f);
  // Nodes 0 and 3 are blends, 2 has no loaded clip, and 4 and 5 lie outside the graph. Whole
  // entries are compared, so a skipped entry does not get a `last_seek_time` either.
  for (const std::uint32_t node : {0u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(*player.animation(GraphNodeIndex{node}), *before.animation(GraphNodeIndex{node}));
  }
}

// Gives the query's list and the expected list one common order, so the tests do not depend on the
// order in which the query visits entities.
bool by_index(Entity a, Entity b) { return a.index() < b.index(); }

// An app with the asset stores, a generic clock and `advance_animations`, followed by a system
// that lists the players marked changed in the frame.
struct AdvanceApp {
  kelvra_app::App app;
  // Holds the latest frame alone. The listing system writes here through a captured `this`, so the
  // object must stay where it was constructed.
  std::vector<Entity> changed;

  AdvanceApp() {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_asset::init_asset<AnimationClip>(app);
    kelvra_asset::init_asset<AnimationGraph>(app);
    // Inserted by hand and moved by `frame`, so the deltas are exact and do not depend on real
    // time.
    app.world().insert_resource(kelvra_time::Time<>{});
    app.add_systems(kelvra_app::PostUpdate{},
                    kelvra_ecs::group(
                        kelvra_ecs::into_system<&kelvra_animation::player::advance_animations>(),
                        kelvra_ecs::into_system(
                            [this](kelvra_ecs::Query<Entity, kelvra_ecs::Changed<AnimationPlayer>> players) {
                              changed.clear();
                              for (const Entity entity : players.iter()) changed.push_back(entity);
                              std::sort(changed.begin(), changed.end(), by_index);
                            }))
                        .chain());
  }

  void frame(platform::base::Duration delta) {
    // The clock must move before the update, since the systems of that update work with its delta.
    app.world().resource_mut<kelvra_time::Time<>>().advance_clock(delta);
    app.update();
  }
};

TEST(AdvanceAnimations, AdvancesPlayersWithLoadedGraphsAndMarksThem) {
  AdvanceApp test;
  auto& world = test.app.world();
  Fixture fixture;
  AnimationGraph graph = fixture.graph;
  // The fixture's clip is moved into the app's store under a new handle.
  AnimationClip clip;
  clip.set_duration(2.0f);
  const auto clip_handle = world.resource_mut<kelvra_asset::Assets<AnimationClip>>().add(std::move(clip));
  // The copied node still holds a handle from the fixture's own store, so it is pointed at the
  // clip added to the app's store.
  graph.get_mut(GraphNodeIndex{1})->node_type.value = clip_handle;
  const AnimationGraphHandle loaded{
      world.resource_mut<kelvra_asset::Assets<AnimationGraph>>().add(std::move(graph))};
  const AnimationGraphHandle missing{
      kelvra_asset::Handle<AnimationGraph>(platform::base::Uuid::from_u128(0x99))};

  AnimationPlayer playing;
  playing.start(GraphNodeIndex{1});
  const Entity with_graph = world.spawn(std::tuple{playing, loaded}).id();
  const Entity empty = world.spawn(std::tuple{AnimationPlayer{}, loaded}).id();
  const Entity without_graph = world.spawn(std::tuple{playing, missing}).id();

  test.frame(platform::base::Duration::from_millis(500));
  test.frame(platform::base::Duration::from_millis(500));
  // The player without entries is expected too: the mark depends on the graph being loaded, not on
  // an entry having moved.
  std::vector<Entity> want = {with_graph, empty};
  std::sort(want.begin(), want.end(), by_index);
  EXPECT_EQ(test.changed, want);  // the newly spawned players were changed in the first frame only
  EXPECT_EQ(world.get<AnimationPlayer>(with_graph)->animation(GraphNodeIndex{1})->seek_time, 1.0f);
  EXPECT_EQ(*world.get<AnimationPlayer>(without_graph), playing);

  // A zero delta (a paused clock) still takes the players, and moves nothing.
  test.frame(platform::base::Duration::ZERO);
  EXPECT_EQ(test.changed, want);
  const ActiveAnimation& active = *world.get<AnimationPlayer>(with_graph)->animation(GraphNodeIndex{1});
  EXPECT_EQ(active.seek_time, 1.0f);
  // The previous position was 0.5 after the second frame, so 1.0 here shows that the zero step did
  // go through `update`.
  EXPECT_EQ(active.last_seek_time, 1.0f);
}

}  // namespace player_test
