// Event selection over one list in every direction of play, and the firing of root events on an
// app: which animations fire, on which entity, with which time and weight.

#include "kelvra_animation/triggered_events.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace triggered_events_test {

using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationEventFn;
using kelvra_animation::AnimationEventTarget;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::TimedAnimationEvent;
using kelvra_animation::TriggeredEvents;
using kelvra_animation::TriggeredEventsDirection;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::player::ActiveAnimation;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;
using kelvra_ecs::Entity;

// Key for the list that belongs to no node; the helpers use it by default, and a clip may hold it
// beside lists keyed by a node target.
const AnimationEventTarget ROOT = AnimationEventTarget::root();

// Appends the times exactly as given, without sorting, which the unsorted case relies on. Indexing
// by `target` creates the list even when `times` is empty, so that case tests a present but empty
// list, not a missing one.
AnimationClip clip_with(const AnimationEventTarget& target, const std::vector<float>& times, float duration = 1.0f) {
  AnimationClip clip;
  clip.set_duration(duration);
  std::vector<TimedAnimationEvent>& list = clip.events_mut()[target];
  for (const float time : times) list.push_back(TimedAnimationEvent{time, {}});
  return clip;
}

// A step from `last` to `now`, as the player leaves it.
ActiveAnimation step(float last, float now, float speed = 1.0f, RepeatAnimation repeat = RepeatAnimation::never(),
                     std::uint32_t completions = 0, bool just_completed = false) {
  // Writes the state directly instead of advancing a player, so each caller must keep the
  // arguments consistent: a wrap needs `completions` 1 together with `just_completed` true, or it
  // reads as a plain step against its direction.
  ActiveAnimation active;
  active.set_speed(speed).set_repeat(repeat);
  active.last_seek_time = last;
  active.seek_time = now;
  active.completions = completions;
  active.just_completed = just_completed;
  return active;
}

// The positions in the clip's root list of the entries selected, in firing order.
std::optional<std::vector<std::size_t>> fired(const AnimationClip& clip, const ActiveAnimation& active,
                                              const AnimationEventTarget& target = ROOT) {
  // No value means there was no selection at all; an empty order means a selection without
  // entries. The cases keep these two results apart.
  const std::optional<TriggeredEvents> triggered = TriggeredEvents::from_animation(target, clip, active);
  if (!triggered) return std::nullopt;
  // `find` is dereferenced unchecked, so this must stay after the early return: a target without a
  // list has already left there.
  const TimedAnimationEvent* first = clip.events().find(target)->second.data();
  std::vector<std::size_t> order;
  // The subtraction gives an index only because `event` refers to an element of the clip's own
  // list. Taking it by value in the lambda would make the result meaningless.
  triggered->for_each([&](const TimedAnimationEvent& event) { order.push_back(&event - first); });
  return order;
}

using Order = std::vector<std::size_t>;

struct SelectionCase {
  std::string name;
  std::vector<float> times;
  ActiveAnimation active;
  std::optional<Order> want;
};

TEST(TriggeredEvents, SelectsTheEntriesTheStepPassedInFiringOrder) {
  // The last entry lies exactly on the clip's duration of 1, so the wrap cases also check that an
  // event at the very end is not lost.
  const std::vector<float> three = {0.0f, 0.5f, 1.0f};
  const RepeatAnimation forever = RepeatAnimation::forever();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<SelectionCase> cases = {
      {"forward: the start fires, the current time waits", three, step(0.0f, 0.5f), Order{0}},
      {"forward: the next step", three, step(0.5f, 0.9f), Order{1}},
      {"reverse: the current time is excluded", three, step(0.9f, 0.5f, -1.0f), Order{}},
      {"reverse: the last time is included", three, step(0.5f, 0.1f, -1.0f), Order{1}},
      {"speed 0 fires nothing", three, step(0.5f, 0.5f, 0.0f), Order{}},
      {"forever wrap forward: the end, then the start", three, step(0.9f, 0.2f, 1.0f, forever, 1, true),
       Order{2, 0}},
      {"forever wrap reverse: the start, then the end", three, step(0.1f, 0.8f, -1.0f, forever, 1, true),
       Order{0, 2}},
      {"a wrap longer than the clip fires the overlap twice", three, step(0.2f, 0.7f, 1.0f, forever, 1, true),
       Order{1, 2, 0, 1}},
      {"never, finishing: every entry from the last time on", {0.0f, 0.5f, 1.0f, 1.5f},
       step(0.9f, 1.4f, 1.0f, RepeatAnimation::never(), 1, true), Order{2, 3}},
      {"never, finishing in reverse: every entry up to the last time", three,
       step(0.6f, -0.3f, -1.0f, RepeatAnimation::never(), 1, true), Order{1, 0}},
      {"never, finished on an earlier step", three, step(1.4f, 1.4f, 1.0f, RepeatAnimation::never(), 1, false),
       std::nullopt},
      {"count 0 is finished from the start", three, step(0.0f, 0.5f, 1.0f, RepeatAnimation::count(0)),
       std::nullopt},
      {"equal times forward: list order", {0.5f, 0.5f, 0.5f}, step(0.4f, 0.6f), Order{0, 1, 2}},
      {"equal times reverse: the opposite order", {0.5f, 0.5f, 0.5f}, step(0.6f, 0.4f, -1.0f), Order{2, 1, 0}},
      {"an empty list", {}, step(0.0f, 0.5f), Order{}},
      {"forward against its direction fires nothing", three, step(0.9f, 0.1f), Order{}},
      {"reverse against its direction fires nothing", three, step(0.1f, 0.9f, -1.0f), Order{}},
      {"a NaN seek time fires nothing", three, step(0.0f, nan), Order{}},
      {"a NaN last seek time fires nothing", three, step(nan, 0.6f, 1.0f, forever, 1, true), Order{}},
      {"an unsorted list gives wrong entries, all inside it", {1.0f, 0.0f, 0.5f}, step(0.0f, 0.6f), Order{0, 1, 2}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // `fired` returns indices, not pointers, so nothing refers to the temporary clip once this
    // statement ends.
    EXPECT_EQ(fired(clip_with(ROOT, c.times), c.active), c.want);
  }
}

// Uses a clip whose single list is keyed by a node, so asking for the root finds nothing although
// the step covers both times.
TEST(TriggeredEvents, NothingWithoutAListOrBeforeTheFirstStep) {
  const AnimationTargetId node = AnimationTargetId::from_name("Hips");
  const AnimationClip clip = clip_with(AnimationEventTarget::node(node), {0.0f, 0.5f});
  EXPECT_EQ(TriggeredEvents::from_animation(ROOT, clip, step(0.0f, 0.9f)), std::nullopt);
  const auto triggered =
      TriggeredEvents::from_animation(AnimationEventTarget::node(node), clip, step(0.0f, 0.9f));
  ASSERT_TRUE(triggered.has_value());
  EXPECT_EQ(triggered->direction, TriggeredEventsDirection::Forward);
  // Without a wrap one run is enough: 0.0 and 0.5 both lie in the step from 0.0 to 0.9, so `lower`
  // holds both and `upper` stays empty.
  EXPECT_EQ(triggered->lower.size(), 2u);
  EXPECT_TRUE(triggered->upper.empty());
  // Same clip and target as the successful selection above; only the untouched animation state
  // makes the result empty.
  EXPECT_EQ(TriggeredEvents::from_animation(AnimationEventTarget::node(node), clip, ActiveAnimation{}),
            std::nullopt);
}

// What the event functions saw.
struct Firing {
  Entity entity;
  float time;
  float weight;
  // Lets whole firing lists be compared at once. The exact float comparison is sound here because
  // 0.25, 0.75 and 0 have exact binary forms.
  friend bool operator==(const Firing&, const Firing&) = default;
};

// Event functions append under the mutex; the test reads `firings` without it, which is fine only
// once `update` has returned.
struct Log {
  std::mutex mutex;
  std::vector<Firing> firings;
};

// Component left on the entity to show that commands issued inside an event function are really
// applied.
struct Rang {
  float time = 0.0f;
};

// The function captures the shared pointer by value, so the log lives as long as any clip that
// holds a recorder, whichever of app and log is destroyed first.
AnimationEventFn recorder(const std::shared_ptr<Log>& log) {
  return AnimationEventFn([log](kelvra_ecs::Commands& commands, Entity entity, float time, float weight) {
    const std::lock_guard lock(log->mutex);
    log->firings.push_back(Firing{entity, time, weight});
    // Each firing inserts again and replaces the earlier value, so the component ends up with the
    // time of the last event fired.
    commands.entity(entity).insert(Rang{time});
  });
}

struct RootEventsApp {
  kelvra_app::App app;
  std::shared_ptr<Log> log = std::make_shared<Log>();

  RootEventsApp() {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_asset::init_asset<AnimationClip>(app);
    kelvra_asset::init_asset<AnimationGraph>(app);
    app.add_systems(kelvra_app::PostUpdate{},
                    kelvra_ecs::into_system<&kelvra_animation::trigger_untargeted_animation_events>());
  }

  // A clip of duration 1 with root events at 0.25 and 0.75 and a node event at 0.5.
  kelvra_asset::Handle<AnimationClip> add_clip() {
    AnimationClip clip;
    clip.set_duration(1.0f);
    clip.events_mut()[ROOT] = {TimedAnimationEvent{0.25f, {recorder(log)}},
                               TimedAnimationEvent{0.75f, {recorder(log)}}};
    // Its time falls inside the step the test makes, so a wrongly fired node event would show up
    // as an extra entry in the log.
    clip.events_mut()[AnimationEventTarget::node(AnimationTargetId::from_name("Hips"))] = {
        TimedAnimationEvent{0.5f, {recorder(log)}}};
    return app.world().resource_mut<kelvra_asset::Assets<AnimationClip>>().add(std::move(clip));
  }
};

// One player carries four animations with the same step, and only `walk` may fire: the others are
// paused, on a node without a clip, or on an index the graph does not have. Three entities get
// copies of that player, and only one has a loaded graph.
TEST(TriggerUntargetedAnimationEvents, FiresRootEventsOnThePlayerEntity) {
  RootEventsApp test;
  auto& world = test.app.world();
  const auto clip = test.add_clip();
  AnimationGraph graph = AnimationGraph::make();
  // The node weight of 0.5 differs from the animation's weight of 0 set below, so the log reveals
  // which of the two was passed on.
  const GraphNodeIndex walk = graph.add_clip(clip, 0.5f, graph.root);
  const GraphNodeIndex paused = graph.add_clip(clip, 1.0f, graph.root);
  const GraphNodeIndex blend = graph.add_blend(1.0f, graph.root);
  const AnimationGraphHandle loaded{world.resource_mut<kelvra_asset::Assets<AnimationGraph>>().add(std::move(graph))};
  // This id was never added to the graph assets, so looking it up finds nothing.
  const AnimationGraphHandle missing{kelvra_asset::Handle<AnimationGraph>(platform::base::Uuid::from_u128(0x42))};

  // Every animation has stepped over the whole clip.
  AnimationPlayer player;
  player.active_animations[walk] = step(0.0f, 0.9f).set_weight(0.0f);
  player.active_animations[paused] = step(0.0f, 0.9f).set_paused(true);
  player.active_animations[blend] = step(0.0f, 0.9f);
  // The graph holds just the root and three added nodes, so index 40 is out of range and must be
  // skipped without harm.
  player.active_animations[GraphNodeIndex{40}] = step(0.0f, 0.9f);
  // A player whose graph is not loaded holds back nobody else, whatever the query order.
  world.spawn(std::tuple{player, missing});
  const Entity firing = world.spawn(std::tuple{player, loaded}).id();
  world.spawn(std::tuple{player, missing});

  test.app.update();
  // Weight 0 still fires, with the animation's own weight (not the node's) and the event's time.
  const std::vector<Firing> want = {{firing, 0.25f, 0.0f}, {firing, 0.75f, 0.0f}};
  // Compares the full list, so extra firings, a wrong entity and a wrong order all fail here.
  EXPECT_EQ(test.log->firings, want);
  ASSERT_NE(world.get<Rang>(firing), nullptr);
  // 0.75 rather than 0.25 shows that the commands were applied in firing order.
  EXPECT_EQ(world.get<Rang>(firing)->time, 0.75f);
}

}  // namespace triggered_events_test
