// Per-target evaluation on an app: blend weights, the skips (zero weight, masks, pause, missing
// curves) and which node events fire, the trace and warnings of missing players and components,
// bounded evaluator stacks under failing commits, and random blend trees against a plain reference
// walk, on one thread and on several.

#include "kelvra_animation/animate_targets.hpp"
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"
#include "kelvra_animation/weights_curve.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_math/curve.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>

#include <platform/log/log.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace animate_targets_test {

using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationEventFn;
using kelvra_animation::AnimationEventTarget;
using kelvra_animation::AnimationEvaluationStates;
using kelvra_animation::AnimationTarget;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::TimedAnimationEvent;
using kelvra_animation::VariableCurve;
using kelvra_animation::animation_curves::AnimatableCurve;
using kelvra_animation::animation_curves::AnimatableCurveEvaluator;
using kelvra_animation::animation_curves::AnimatedField;
using kelvra_animation::animation_curves::AnimationEvaluationError;
using kelvra_animation::animation_curves::WeightsCurve;
using kelvra_animation::animation_curves::WeightsCurveEvaluator;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::graph::ThreadedAnimationGraph;
using kelvra_animation::graph::ThreadedAnimationGraphs;
using kelvra_animation::player::ActiveAnimation;
using kelvra_animation::player::AnimationPlayer;
using kelvra_ecs::Entity;
using kelvra_math::curve::ConstantCurve;
using kelvra_math::curve::Interval;
using kelvra_math::curve::UnevenSampleAutoCurve;
using kelvra_transform::Transform;
using vecmath::Quat;
using vecmath::Vec3;

// The accessor returns a reference into the Transform, so what is written through it lands in the
// component. The three accessors are separate types, which keeps translation and scale apart
// although both are Vec3 fields of the same component.
struct TranslationOf {
  Vec3& operator()(Transform& transform) const { return transform.translation; }
};
struct RotationOf {
  Quat& operator()(Transform& transform) const { return transform.rotation; }
};
struct ScaleOf {
  Vec3& operator()(Transform& transform) const { return transform.scale; }
};
using Translation = AnimatedField<Transform, Vec3, TranslationOf>;
using Rotation = AnimatedField<Transform, Quat, RotationOf>;
using Scale = AnimatedField<Transform, Vec3, ScaleOf>;

// The reference walk further down samples this same curve type, so a mismatch there points at
// blending and not at key interpolation.
template <class T>
using Keyed = UnevenSampleAutoCurve<T>;

// P picks the field to animate and T is its value type. The keys are taken by value, so a caller
// that still needs them can pass an lvalue and keep its own copy, as random_scene() does.
template <class P, class T>
VariableCurve keyed(P property, std::vector<std::pair<float, T>> keys) {
  auto curve = Keyed<T>::make(std::move(keys));
  EXPECT_TRUE(curve.has_value());
  return VariableCurve::make(AnimatableCurve<P, Keyed<T>>(std::move(property), std::move(*curve)));
}

// With keys at 0 and 1, a seek time of 0.5 gives the midpoint. From (0, 0, 0) to (2, 0, 0) that is
// exactly (1, 0, 0) in float, so the tests can compare with EXPECT_EQ.
VariableCurve translation_curve(Vec3 from, Vec3 to) {
  return keyed(Translation::new_unchecked("translation"), std::vector<std::pair<float, Vec3>>{{0.0f, from}, {1.0f, to}});
}
VariableCurve rotation_curve(Quat from, Quat to) {
  return keyed(Rotation::new_unchecked("rotation"), std::vector<std::pair<float, Quat>>{{0.0f, from}, {1.0f, to}});
}
VariableCurve scale_curve(Vec3 from, Vec3 to) {
  return keyed(Scale::new_unchecked("scale"), std::vector<std::pair<float, Vec3>>{{0.0f, from}, {1.0f, to}});
}

// A playing clip animation that stepped from `last` to `seek` this frame.
ActiveAnimation stepped(float seek, float weight = 1.0f, float last = 0.0f) {
  // The times are written directly because the app built here runs no system that advances
  // players. The same step is therefore seen again on a further update, which the tests with
  // several frames rely on.
  ActiveAnimation active;
  active.set_weight(weight);
  active.last_seek_time = last;
  active.seek_time = seek;
  return active;
}

// Equality is exact on all three members, so the times and weights expected by the tests have to
// be values that pass through unchanged, such as 0.25.
struct Firing {
  Entity entity;
  float time;
  float weight;
  friend bool operator==(const Firing&, const Firing&) = default;
};

// The mutex is needed because event functions may run on several pool threads at once.
struct Firings {
  std::mutex mutex;
  std::vector<Firing> list;
};

// Put on the target by the recording event, to show that the queued commands were applied.
struct Rang {
  float time = 0.0f;
};

// A schedule that runs `animate_targets` in PostUpdate, with the stores and the threaded graphs;
// with a pool, the system runs its batches on that pool and keeps its states in `states`.
struct TargetsApp {
  kelvra_app::App app;
  // Shared with the event functions made by recorder(), whose copies end up in stored clips. The
  // log therefore lives as long as the last of them, whatever order the members are destroyed in.
  std::shared_ptr<Firings> firings = std::make_shared<Firings>();
  // Filled in the pool variant alone. It is a member so that a test can look into the evaluators
  // after an update, as leftovers() does.
  AnimationEvaluationStates states;

  // In the pool variant the system captures `this` and the pool pointer, so the TargetsApp must
  // stay at its address and the pool must outlive the updates. Tests therefore build the pool
  // first.
  explicit TargetsApp(const kelvra_tasks::TaskPool* pool = nullptr) {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_asset::init_asset<AnimationClip>(app);
    kelvra_asset::init_asset<AnimationGraph>(app);
    // Starts empty, and add_graph() fills it by hand. A graph added straight to the asset store
    // stays without a threaded form, which the missing-graph test makes use of.
    app.world().insert_resource(ThreadedAnimationGraphs{});
    if (pool == nullptr) {
      app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_system<&kelvra_animation::animate_targets>());
      return;
    }
    app.add_systems(kelvra_app::PostUpdate{},
                    kelvra_ecs::into_system(
                        [this, pool](kelvra_ecs::ParallelCommands commands,
                                     kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clips,
                                     kelvra_ecs::Res<kelvra_asset::Assets<AnimationGraph>> graphs,
                                     kelvra_ecs::Res<ThreadedAnimationGraphs> threaded,
                                     kelvra_animation::AnimationPlayerQuery players,
                                     kelvra_animation::AnimationTargetQuery targets) {
                          kelvra_animation::animate_targets_on(*pool, commands, *clips, *graphs, *threaded, players,
                                                               std::move(targets), states);
                        }));
  }

  kelvra_ecs::World& world() { return app.world(); }

  // Gives an event function with two traces: a log entry written at once, and a Rang component
  // that appears on the entity when the queued command is applied. The log pointer is captured by
  // value, so the function does not depend on this object's address.
  AnimationEventFn recorder() {
    return AnimationEventFn([log = firings](kelvra_ecs::Commands& commands, Entity entity, float time, float weight) {
      const std::lock_guard lock(log->mutex);
      log->list.push_back(Firing{entity, time, weight});
      commands.entity(entity).insert(Rang{time});
    });
  }

  kelvra_asset::Handle<AnimationClip> add_clip(AnimationClip clip) {
    return world().resource_mut<kelvra_asset::Assets<AnimationClip>>().add(std::move(clip));
  }

  // Stores the graph and its threaded form.
  AnimationGraphHandle add_graph(AnimationGraph graph) {
    // Threading has to come before the graph is moved into the store. The threaded form is then
    // filed under the id the store handed out, which is the key that links the two.
    ThreadedAnimationGraph threaded;
    EXPECT_EQ(kelvra_animation::graph::thread_graph(graph, threaded), std::nullopt);
    auto handle = world().resource_mut<kelvra_asset::Assets<AnimationGraph>>().add(std::move(graph));
    world().resource_mut<ThreadedAnimationGraphs>().graphs.emplace(handle.id(), std::move(threaded));
    return AnimationGraphHandle{std::move(handle)};
  }

  // The target starts with a default Transform, so a property that no curve reaches can be
  // recognised by its rest value: zero translation and unit scale.
  Entity spawn_target(AnimationTargetId id, Entity player) {
    return world().spawn(std::tuple{AnimationTarget{id, player}, Transform{}}).id();
  }

  // The entity must have a Transform, since the looked-up pointer is dereferenced directly.
  const Transform& transform(Entity entity) { return *world().get<Transform>(entity); }

  // Empties the log as it reads it, so a test that calls this after each update sees the firings
  // of that frame alone.
  std::vector<Firing> take_firings() {
    const std::lock_guard lock(firings->mutex);
    return std::exchange(firings->list, {});
  }
};

// Ids come from names, so two calls with the same name are meant to address the same bone.
// spawn_targets() depends on this when it builds its ids anew.
const AnimationTargetId HIPS = AnimationTargetId::from_name("Hips");
const AnimationTargetId HEAD = AnimationTargetId::from_name("Head");

// Compares component by component, so q and -q count as different although they are the same
// rotation.
void expect_near(Quat a, Quat b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

// A clip's effective weight is its active weight times its node weight. The two cases reach the
// shares 1/4 and 3/4 by one factor each: 0.25 x 1 against 0.75 x 1, and 1 x 1 against 1 x 3.
struct BlendCase {
  const char* name;
  std::array<float, 2> active_weights;
  std::array<float, 2> node_weights;
};

// Blends two clips whose curves differ in kind, and checks that active weights and node weights
// lead to the same pose.
TEST(AnimateTargets, BlendsClipsUnderTheRootByTheirWeightShares) {
  // Either way the first clip has a quarter of the summed weight.
  const std::vector<BlendCase> cases = {{"active weights", {0.25f, 0.75f}, {1.0f, 1.0f}},
                                        {"node weights", {1.0f, 1.0f}, {1.0f, 3.0f}}};
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    TargetsApp test;
    AnimationClip first;
    first.add_variable_curve_to_target(HIPS, translation_curve(Vec3(0, 0, 0), Vec3(4, 0, 0)));
    first.add_variable_curve_to_target(HIPS, rotation_curve(Quat::IDENTITY, Quat::IDENTITY));
    AnimationClip second;
    // Another curve kind on the same field feeds the same evaluator.
    second.add_variable_curve_to_target(
        HIPS, VariableCurve::make(AnimatableCurve(Translation::new_unchecked("translation"),
                                                  ConstantCurve<Vec3>(*Interval::make(0.0f, 1.0f), Vec3(0, 8, 0)))));
    // Both keys hold the same rotation, so the sampled value does not depend on the seek time and
    // the blend share alone decides the result.
    const Quat quarter_turn = Quat::from_rotation_z(std::numbers::pi_v<float> / 2);
    second.add_variable_curve_to_target(HIPS, rotation_curve(quarter_turn, quarter_turn));
    AnimationGraph graph = AnimationGraph::make();
    const GraphNodeIndex a = graph.add_clip(test.add_clip(std::move(first)), c.node_weights[0], graph.root);
    const GraphNodeIndex b = graph.add_clip(test.add_clip(std::move(second)), c.node_weights[1], graph.root);
    AnimationPlayer player;
    // At seek time 0.5 the first clip's translation is (2, 0, 0), halfway to (4, 0, 0). The second
    // clip is constant, so its value is (0, 8, 0).
    player.active_animations[a] = stepped(0.5f, c.active_weights[0]);
    player.active_animations[b] = stepped(0.5f, c.active_weights[1]);
    const AnimationGraphHandle handle = test.add_graph(std::move(graph));
    // An index the graph does not have is passed over, wherever the threaded form lists it.
    auto& order = test.world().resource_mut<ThreadedAnimationGraphs>().graphs.at(handle.handle.id()).threaded_graph;
    // The graph has a root and two clips, so index 99 refers to nothing. One copy goes just before
    // the last entry and one after it, to cover both a middle and a final position.
    order.insert(order.end() - 1, GraphNodeIndex{99});
    order.push_back(GraphNodeIndex{99});
    const Entity player_entity = test.world().spawn(std::tuple{player, handle}).id();
    const Entity target = test.spawn_target(HIPS, player_entity);

    test.app.update();
    const Transform& pose = test.transform(target);
    EXPECT_EQ(pose.translation, Vec3(0.5f, 6.0f, 0.0f));  // (2, 0, 0) x 1/4 + (0, 8, 0) x 3/4
    // Three quarters of a 90 degree turn is 67.5 degrees. The comparison has a tolerance because
    // interpolating rotations goes through rounding that the translation's round numbers avoid.
    expect_near(pose.rotation, Quat::from_rotation_z(std::numbers::pi_v<float> / 2 * 0.75f), 1e-6f);
    EXPECT_EQ(pose.scale, Vec3(1, 1, 1));  // no curve: left alone
  }
}

// `animates` and `fires` are the expected outcomes, the other members the setup. They are separate
// because a paused animation still poses its target while its events stay quiet, and a clip
// without curves for the target does the reverse.
struct SkipCase {
  const char* name;
  float weight;
  bool paused;
  bool curves_for_target;
  bool animates;
  bool fires;
};

// Runs one clip on one target per case and checks pose, firings and applied commands side by side.
TEST(AnimateTargets, ZeroWeightPauseAndMissingCurvesDecideWhatAppliesAndFires) {
  const std::vector<SkipCase> cases = {
      {"playing", 0.5f, false, true, true, true},
      {"zero weight", 0.0f, false, true, false, false},
      {"negative zero weight", -0.0f, false, true, false, false},
      {"paused: the pose holds, no events", 0.5f, true, true, true, false},
      {"no curves for the target: events only", 0.5f, false, false, false, true},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    TargetsApp test;
    AnimationClip clip;
    clip.set_duration(1.0f);
    // Giving the curve to HEAD keeps the clip from being empty while the HIPS target finds no
    // curves in it. The events below stay on HIPS in either case.
    clip.add_variable_curve_to_target(c.curves_for_target ? HIPS : HEAD,
                                      translation_curve(Vec3(0, 0, 0), Vec3(2, 0, 0)));
    clip.events_mut()[AnimationEventTarget::node(HIPS)] = {TimedAnimationEvent{0.25f, {test.recorder()}},
                                                           TimedAnimationEvent{0.75f, {test.recorder()}}};
    AnimationGraph graph = AnimationGraph::make();
    // The node weight scales the pose's share, never the event weight.
    const GraphNodeIndex node = graph.add_clip(test.add_clip(std::move(clip)), 3.0f, graph.root);
    AnimationPlayer player;
    player.active_animations[node] = stepped(0.5f, c.weight).set_paused(c.paused);
    const Entity player_entity = test.world().spawn(std::tuple{player, test.add_graph(std::move(graph))}).id();
    const Entity target = test.spawn_target(HIPS, player_entity);

    // Nothing advances the seek time between updates, so the second frame repeats the first. It
    // shows that no pose or evaluator state builds up: the translation must be 1 again, not 2.
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      test.app.update();
      EXPECT_EQ(test.transform(target).translation, c.animates ? Vec3(1, 0, 0) : Vec3(0, 0, 0));
      // The window from 0 to 0.5 holds the first event only.
      const std::vector<Firing> want =
          c.fires ? std::vector<Firing>{{target, 0.25f, c.weight}} : std::vector<Firing>{};
      EXPECT_EQ(test.take_firings(), want);
      // The component proves that the command queued by the event was applied, which the log alone
      // cannot show. It stays on the entity, so the check holds in the second frame as well.
      EXPECT_EQ(test.world().get<Rang>(target) != nullptr, c.fires);
    }
  }
}

// The mask sits on the blend and the clip node has none of its own, so the test passes only if
// masks are handed down from parent to child. A masked target must lose both its pose and its
// events.
TEST(AnimateTargets, AMaskOnTheParentBlendExcludesOnlyTheTargetsOfItsGroup) {
  TargetsApp test;
  AnimationClip clip;
  for (const AnimationTargetId id : {HIPS, HEAD}) {
    clip.add_variable_curve_to_target(id, translation_curve(Vec3(0, 0, 0), Vec3(2, 0, 0)));
    clip.events_mut()[AnimationEventTarget::node(id)] = {TimedAnimationEvent{0.25f, {test.recorder()}}};
  }
  AnimationGraph graph = AnimationGraph::make();
  const GraphNodeIndex upper = graph.add_blend(1.0f, graph.root);
  // Bit 3 stands for mask group 3. HEAD joins group 3 and matches it, while HIPS in group 5 has
  // bit 5, and (1 << 3) & (1 << 5) is 0.
  graph.get_mut(upper)->mask = 1u << 3;
  const GraphNodeIndex node = graph.add_clip(test.add_clip(std::move(clip)), 1.0f, upper);
  graph.add_target_to_mask_group(HEAD, 3);
  graph.add_target_to_mask_group(HIPS, 5);  // a group no node masks
  AnimationPlayer player;
  player.active_animations[node] = stepped(0.5f);
  const Entity player_entity = test.world().spawn(std::tuple{player, test.add_graph(std::move(graph))}).id();
  const Entity hips = test.spawn_target(HIPS, player_entity);
  const Entity head = test.spawn_target(HEAD, player_entity);

  test.app.update();
  EXPECT_EQ(test.transform(hips).translation, Vec3(1, 0, 0));
  EXPECT_EQ(test.transform(head).translation, Vec3(0, 0, 0));
  // HEAD has an event at the same time in the same clip, so a list with HIPS alone shows that the
  // mask held back the other one.
  EXPECT_EQ(test.take_firings(), (std::vector<Firing>{{hips, 0.25f, 1.0f}}));
}

// The records of `target` written while `run` runs.
template <class F>
std::vector<platform::log::Record> captured(F&& run) {
  // Records are copied out before the capture ends with this scope. The filter on the log target
  // keeps messages from the app and its plugins from upsetting the counts in the tests.
  std::vector<platform::log::Record> kept;
  const platform::log::CaptureLogs logs;
  run();
  for (platform::log::Record& record : logs.records()) {
    if (record.target == "kelvra_animation") kept.push_back(std::move(record));
  }
  return kept;
}

// The clip animates two fields of the missing component, yet one warning per frame is expected:
// two frames give two records, not four. The failure must also leave the other target of the same
// player working.
TEST(AnimateTargets, ATargetWithoutTheAnimatedComponentWarnsOncePerFrame) {
  TargetsApp test;
  AnimationClip clip;
  clip.add_variable_curve_to_target(HIPS, translation_curve(Vec3(0, 0, 0), Vec3(2, 0, 0)));
  clip.add_variable_curve_to_target(HIPS, scale_curve(Vec3(1, 1, 1), Vec3(2, 2, 2)));
  AnimationGraph graph = AnimationGraph::make();
  const GraphNodeIndex node = graph.add_clip(test.add_clip(std::move(clip)), 1.0f, graph.root);
  AnimationPlayer player;
  player.active_animations[node] = stepped(0.5f);
  const Entity player_entity = test.world().spawn(std::tuple{player, test.add_graph(std::move(graph))}).id();
  // No Transform is given here on purpose, so committing either curve on this entity fails.
  test.world().spawn(std::tuple{AnimationTarget{HIPS, player_entity}});
  const Entity posed = test.spawn_target(HIPS, player_entity);

  const auto records = captured([&] {
    test.app.update();
    test.app.update();
  });
  const std::string want =
      "Animation application failed: " +
      AnimationEvaluationError::component_not_present(kelvra_reflect::type_id_of<Transform>()).debug_string();
  ASSERT_EQ(records.size(), 2u);
  for (const platform::log::Record& record : records) {
    EXPECT_EQ(record.level, platform::log::Level::Warn);
    EXPECT_EQ(record.message, want);
  }
  // The healthy target gets both curves at their midpoints: 1 on x for the translation and 1.5 for
  // the scale between 1 and 2.
  EXPECT_EQ(test.transform(posed).translation, Vec3(1, 0, 0));
  EXPECT_EQ(test.transform(posed).scale, Vec3(1.5f, 1.5f, 1.5f));
}

// Sets up four targets that cannot be animated. The first two lack a usable player or graph handle
// and must leave a trace message; the other two have a handle whose graph is not ready and must
// stay quiet.
TEST(AnimateTargets, AMissingPlayerIsTracedAndAMissingGraphIsSilent) {
  TargetsApp test;
  AnimationClip clip;
  clip.add_variable_curve_to_target(HIPS, translation_curve(Vec3(0, 0, 0), Vec3(2, 0, 0)));
  AnimationGraph graph = AnimationGraph::make();
  const GraphNodeIndex node = graph.add_clip(test.add_clip(std::move(clip)), 1.0f, graph.root);
  AnimationPlayer player;
  player.active_animations[node] = stepped(0.5f);
  // Passes a copy, because the same graph is moved into the store again below to make the handle
  // without a threaded form.
  const AnimationGraphHandle loaded = test.add_graph(graph);

  // The entity is removed right after spawning, so its id still prints in the message but leads to
  // no player.
  const Entity despawned = test.world().spawn(std::tuple{player, loaded}).id();
  test.world().despawn(despawned);
  // This player exists but has no graph handle, which is expected to give the same message as a
  // missing player.
  const Entity without_handle = test.world().spawn(std::tuple{player}).id();
  // Stored but not threaded, and not stored at all.
  const AnimationGraphHandle unthreaded{
      test.world().resource_mut<kelvra_asset::Assets<AnimationGraph>>().add(std::move(graph))};
  const AnimationGraphHandle unloaded{kelvra_asset::Handle<AnimationGraph>(platform::base::Uuid::from_u128(0x51))};
  // One target has a Name and the other has none, so both spellings of the optional name in the
  // message are covered.
  const Entity named = test.world()
                           .spawn(std::tuple{AnimationTarget{HIPS, despawned}, Transform{}, kelvra_ecs::Name("Hips")})
                           .id();
  const Entity unnamed = test.spawn_target(HIPS, without_handle);
  const Entity silent_a = test.spawn_target(HIPS, test.world().spawn(std::tuple{player, unthreaded}).id());
  const Entity silent_b = test.spawn_target(HIPS, test.world().spawn(std::tuple{player, unloaded}).id());

  const auto records = captured([&] { test.app.update(); });
  std::vector<std::string> messages;
  for (const platform::log::Record& record : records) {
    EXPECT_EQ(record.level, platform::log::Level::Trace);
    messages.push_back(record.message);
  }
  // Both lists are sorted because the order in which targets are processed is not part of what is
  // tested.
  std::sort(messages.begin(), messages.end());
  std::vector<std::string> want = {
      fmt::format("Either an animation player {} or a graph was missing for the target entity {} (Some(\"Hips\")); "
                  "no animations will play this frame",
                  despawned, named),
      fmt::format("Either an animation player {} or a graph was missing for the target entity {} (None); no "
                  "animations will play this frame",
                  without_handle, unnamed)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(messages, want);
  // Whatever was logged, none of the four may have been moved.
  for (const Entity target : {named, unnamed, silent_a, silent_b}) {
    EXPECT_EQ(test.transform(target).translation, Vec3(0, 0, 0));
  }
}

// Every stack element and register any evaluator of any thread still holds.
std::size_t leftovers(AnimationEvaluationStates& states) {
  // Adds up stack entries and filled blend registers over all stored evaluation states. Zero means
  // that nothing from one target can leak into the next one evaluated with the same state.
  // Evaluators of a type not listed here are passed over, so a test with another value type needs
  // another branch.
  std::size_t count = 0;
  states.for_each([&count](kelvra_animation::AnimationEvaluationState& state) {
    // The list of current evaluators must be empty between updates, independently of the count
    // returned.
    EXPECT_TRUE(state.current_evaluators.empty());
    for (auto& [key, evaluator] : state.evaluators.component_property_curve_evaluators) {
      if (auto* vec3 = evaluator->downcast<AnimatableCurveEvaluator<Vec3>>()) {
        count += vec3->evaluator.stack.size() + (vec3->evaluator.blend_register ? 1 : 0);
      } else if (auto* quat = evaluator->downcast<AnimatableCurveEvaluator<Quat>>()) {
        count += quat->evaluator.stack.size() + (quat->evaluator.blend_register ? 1 : 0);
      }
    }
    for (auto& [key, evaluator] : state.evaluators.type_id_curve_evaluators) {
      if (auto* weights = evaluator->downcast<WeightsCurveEvaluator>()) {
        count += weights->stack_blend_weights_and_graph_nodes.size() + (weights->blend_register_blend_weight ? 1 : 0);
      }
    }
  });
  return count;
}

// Lets a commit fail in each of 1000 frames and checks that the evaluators come out empty. A
// single entry left behind per frame would add up to a thousand by the end.
TEST(AnimateTargets, CommitsFailingEveryFrameLeaveNothingOnTheStacks) {
  // One worker makes both targets share one evaluation state, so anything the failing target left
  // would sit where the other target's evaluation could meet it.
  const kelvra_tasks::TaskPool pool = kelvra_tasks::TaskPoolBuilder{}.worker_count(1).build();
  TargetsApp test(&pool);
  AnimationClip clip;
  clip.add_variable_curve_to_target(HIPS, translation_curve(Vec3(0, 0, 0), Vec3(2, 0, 0)));
  clip.add_variable_curve_to_target(HIPS, rotation_curve(Quat::IDENTITY, Quat::IDENTITY));
  // The weights curve uses a different kind of evaluator from the transform fields, and its stacks
  // are counted separately in leftovers().
  clip.add_variable_curve_to_target(
      HIPS, VariableCurve::make(WeightsCurve(ConstantCurve<std::vector<float>>(*Interval::make(0.0f, 1.0f),
                                                                                {0.25f, 0.5f}))));
  AnimationGraph graph = AnimationGraph::make();
  // The clip hangs under a blend below the root, so its values pass through a nested node and not
  // straight into the root.
  const GraphNodeIndex blend = graph.add_blend(1.0f, graph.root);
  const GraphNodeIndex node = graph.add_clip(test.add_clip(std::move(clip)), 1.0f, blend);
  AnimationPlayer player;
  player.active_animations[node] = stepped(0.5f);
  const Entity player_entity = test.world().spawn(std::tuple{player, test.add_graph(std::move(graph))}).id();
  // Evaluated first on the one thread, so its commits cannot sweep up what the failing one leaves.
  const Entity posed =
      test.world()
          .spawn(std::tuple{AnimationTarget{HIPS, player_entity}, Transform{}, *kelvra_mesh::MorphWeights::make({0, 0}, {})})
          .id();
  // Neither transform field can be committed without a Transform; the weights behind them are never
  // reached.
  const Entity failing =
      test.world().spawn(std::tuple{AnimationTarget{HIPS, player_entity}, *kelvra_mesh::MorphWeights::make({0, 0}, {})}).id();

  // Checking the first frame catches a leak that happens once, and checking the last catches one
  // that grows or appears later.
  for (int frame = 0; frame < 1000; ++frame) {
    test.app.update();
    if (frame == 0 || frame == 999) {
      ASSERT_EQ(leftovers(test.states), 0u) << "frame " << frame;
    }
  }
  // Zeros show that the failed transform commits ended the work on this entity before its weights
  // were written. The healthy entity got 0.25 and 0.5 from the same clip, so the curve itself does
  // produce values.
  EXPECT_EQ(test.world().get<kelvra_mesh::MorphWeights>(failing)->weights, (std::vector<float>{0, 0}));
  EXPECT_EQ(test.transform(posed).translation, Vec3(1, 0, 0));
  EXPECT_EQ(test.world().get<kelvra_mesh::MorphWeights>(posed)->weights, (std::vector<float>{0.25f, 0.5f}));
}

// ---- Random blend trees against a plain recursive walk.

struct DVec3 {
  // The reference works in double, so its own rounding stays far below the 1e-5 tolerance and a
  // larger difference comes from the code under test.
  double x = 0, y = 0, z = 0;
};
struct DQuat {
  // The default is the identity rotation, not all zeros. QuatRules::zero() and the slerps that
  // start from DQuat{} depend on w being 1.
  double x = 0, y = 0, z = 0, w = 1;
};

// Widening float to double is exact, so the reference starts from the very values that were
// sampled.
DVec3 to_d(Vec3 v) { return {v.x, v.y, v.z}; }
DQuat to_d(Quat q) { return {q.x, q.y, q.z, q.w}; }

// Turns from a towards b by the share s. From the identity to a 90 degree turn with s = 0.75,
// theta is 45 degrees between the quaternions, and the factors sin(11.25)/sin(45) and
// sin(33.75)/sin(45) give a turn of 67.5 degrees.
DQuat slerp(DQuat a, DQuat b, double s) {
  double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so a negative dot product means the other sign of b is nearer.
  // Flipping it takes the short way round, and it also keeps acos within 0 to 90 degrees.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  double ka = 1 - s;
  double kb = s;
  // For nearly equal inputs sin(theta) approaches zero and the division would break down. The
  // plain factors 1 - s and s are used instead, and the result is brought back to unit length
  // below.
  if (d < 1 - 1e-12) {
    const double theta = std::acos(d);
    ka = std::sin((1 - s) * theta) / std::sin(theta);
    kb = std::sin(s * theta) / std::sin(theta);
  }
  DQuat r{a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb};
  if (d >= 1 - 1e-12) {
    const double n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    r = {r.x / n, r.y / n, r.z / n, r.w / n};
  }
  return r;
}

// The product a * b, which applies b first and then a. The order matters, since swapping the
// operands generally gives a different rotation.
DQuat hamilton(DQuat a, DQuat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The blend and add rules of the graph for one value type.
struct Vec3Rules {
  using Value = DVec3;
  // s is the share of the new value v. With r = 0, v = 8 and s = 0.75 the result is 6.
  static DVec3 mix(DVec3 r, DVec3 v, double s) {
    return {r.x * (1 - s) + v.x * s, r.y * (1 - s) + v.y * s, r.z * (1 - s) + v.z * s};
  }
  // Adding scales v by its weight and leaves the fold so far untouched, so weights are not
  // normalized as they are in mix().
  static DVec3 add(DVec3 r, DVec3 v, double w) { return {r.x + v.x * w, r.y + v.y * w, r.z + v.z * w}; }
  static DVec3 zero() { return {}; }
};
// Offers the same members as Vec3Rules, so reference() works with either. In add(), the slerp with
// share 1 is more than a copy: when r.w is negative it returns -r, because slerp() flips towards
// the identity. The rotation is the same but the signs differ, and expect_pose() compares signs.
struct QuatRules {
  using Value = DQuat;
  static DQuat mix(DQuat r, DQuat v, double s) { return slerp(r, v, s); }
  // Each input puts slerp(I, v, w) on the left of the fold so far, which enters as slerp(I, r, 1).
  static DQuat add(DQuat r, DQuat v, double w) { return hamilton(slerp(DQuat{}, v, w), slerp(DQuat{}, r, 1.0)); }
  // The identity is the neutral start for a product of rotations, as the zero vector is for a sum.
  static DQuat zero() { return {}; }
};

// One clip of the random trees: keyframed translation, rotation and scale per target id.
struct RandomClip {
  // The three tracks hold pairs of time and value with ascending times. reference_pose() picks the
  // translation or scale track through a member pointer, so both need the same type.
  std::vector<std::pair<float, Vec3>> translation;
  std::vector<std::pair<float, Quat>> rotation;
  std::vector<std::pair<float, Vec3>> scale;
};

struct Tree {
  // Starts with the root in place, which is why the two vectors below need an entry for the root
  // before nodes are added.
  AnimationGraph graph = AnimationGraph::make();
  std::vector<int> clip_of_node;  // -1 for blend and add nodes
  // Indexed by GraphNodeIndex::index, like clip_of_node. Adding a node to the graph must therefore
  // append one entry to each vector, or later nodes would be looked up under the wrong index.
  std::vector<std::vector<GraphNodeIndex>> children;
  AnimationPlayer player;
};

// With four ids this gives 12 targets per id, enough to be spread over several batches or threads
// while the expected pose repeats every four targets.
constexpr int TARGETS = 48;

struct Scene {
  std::vector<AnimationTargetId> ids;
  // Per clip, per target id (or none when the clip does not animate it).
  std::vector<std::vector<std::optional<RandomClip>>> clips;
  // Runs parallel to `clips`: the same clip number finds the keys for the reference and the handle
  // for the graph.
  std::vector<kelvra_asset::Handle<AnimationClip>> handles;
};

// Four normally distributed numbers scaled to unit length give rotations spread evenly over all
// directions. Their signs vary too, so neighbouring keys may lie on opposite halves and need the
// short-way flip.
Quat random_rotation(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  const float x = n(rng), y = n(rng), z = n(rng), w = n(rng);
  const float len = std::sqrt(x * x + y * y + z * z + w * w);
  return Quat::from_xyzw(x / len, y / len, z / len, w / len);
}

// Components are drawn independently between lo and hi. random_scene() uses 0.5 to 2 for scale,
// which keeps scales positive.
Vec3 random_vec(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> d(lo, hi);
  return Vec3(d(rng), d(rng), d(rng));
}

// Builds the clips twice in step: as assets in the app and as plain keys for the reference. Given
// equal generator states, two calls make equal scenes, which the random tree test uses to fill two
// apps.
Scene random_scene(std::mt19937& rng, TargetsApp& app, int clip_count) {
  Scene scene;
  for (int t = 0; t < 4; ++t) scene.ids.push_back(AnimationTargetId::from_name(fmt::format("bone{}", t)));
  for (int c = 0; c < clip_count; ++c) {
    AnimationClip clip;
    std::vector<std::optional<RandomClip>> per_target;
    for (const AnimationTargetId& id : scene.ids) {
      // One chance in five that the clip leaves this id out. The empty entry is still appended, so
      // positions in per_target keep matching those in `ids`.
      if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
        per_target.emplace_back();
        continue;
      }
      RandomClip keys;
      // The middle key at 0.4 makes the spacing uneven, so a lookup that assumed equal steps would
      // show up as a wrong sample.
      for (const float time : {0.0f, 0.4f, 1.0f}) {
        keys.translation.emplace_back(time, random_vec(rng, -2.0f, 2.0f));
        keys.rotation.emplace_back(time, random_rotation(rng));
        keys.scale.emplace_back(time, random_vec(rng, 0.5f, 2.0f));
      }
      // The curves receive copies of the tracks, because the keys are moved into per_target only
      // after the third curve is made.
      clip.add_variable_curve_to_target(id, keyed(Translation::new_unchecked("translation"), keys.translation));
      clip.add_variable_curve_to_target(id, keyed(Rotation::new_unchecked("rotation"), keys.rotation));
      clip.add_variable_curve_to_target(id, keyed(Scale::new_unchecked("scale"), keys.scale));
      per_target.push_back(std::move(keys));
    }
    scene.clips.push_back(std::move(per_target));
    scene.handles.push_back(app.add_clip(std::move(clip)));
  }
  return scene;
}

// A tree of `nodes` nodes below the root; clip nodes hold random clips of the scene, blend and
// add nodes random weights and masks; a random share of clip nodes is playing.
Tree random_tree(std::mt19937& rng, const Scene& scene, int nodes, bool with_add) {
  Tree tree;
  // These two lines add the root's entries. It holds no clip and has no children yet.
  tree.clip_of_node.push_back(-1);
  tree.children.emplace_back();
  // Lists the nodes that may receive children. Clip nodes are not added to it, so they remain
  // leaves, while the root guarantees that there is a parent to choose from.
  std::vector<GraphNodeIndex> mixers = {tree.graph.root};
  std::uniform_real_distribution<float> weight(0.2f, 1.5f);
  for (int i = 0; i < nodes; ++i) {
    const GraphNodeIndex parent = mixers[std::uniform_int_distribution<std::size_t>(0, mixers.size() - 1)(rng)];
    // Kinds 0 and 1 are clips, 2 is a blend and 3 an additive blend. Half the nodes are clips on
    // average when adding is allowed, and two thirds when it is not.
    const int kind = std::uniform_int_distribution<int>(0, with_add ? 3 : 2)(rng);
    GraphNodeIndex node;
    if (kind <= 1) {
      const int clip = std::uniform_int_distribution<int>(0, static_cast<int>(scene.handles.size()) - 1)(rng);
      node = tree.graph.add_clip(scene.handles[static_cast<std::size_t>(clip)], weight(rng), parent);
      tree.clip_of_node.push_back(clip);
      // About one clip node in six is left without an active animation, so the walk also meets
      // leaves that contribute nothing.
      if (std::uniform_int_distribution<int>(0, 5)(rng) != 0) {
        // Seek times reach 1.2 although the last key is at 1.0, which covers sampling past the end
        // of a curve.
        ActiveAnimation active = stepped(std::uniform_real_distribution<float>(0.0f, 1.2f)(rng), weight(rng));
        // Pausing does not change the expected pose, so reference() does not look at this flag.
        active.paused = std::uniform_int_distribution<int>(0, 4)(rng) == 0;
        tree.player.active_animations[node] = active;
      }
    } else {
      node = kind == 2 ? tree.graph.add_blend(weight(rng), parent) : tree.graph.add_additive_blend(weight(rng), parent);
      tree.clip_of_node.push_back(-1);
      mixers.push_back(node);
    }
    // About one node in seven gets a mask, be it a clip, a blend or an additive blend. A masked
    // inner node cuts off its whole subtree for the targets in that group.
    if (std::uniform_int_distribution<int>(0, 6)(rng) == 0) tree.graph.get_mut(node)->mask = 1u << 2;
    tree.children.emplace_back();
    tree.children[parent.index].push_back(node);
  }
  // Only the second id joins group 2, so the masks act on one bone in four and the other three
  // show the unmasked result.
  tree.graph.add_target_to_mask_group(scene.ids[1], 2);
  return tree;
}

// The value of one property at `node` and its weight, by the graph's rules; none when nothing
// below the node animates it.
template <class Rules, class Sample>
std::optional<std::pair<typename Rules::Value, double>> reference(const Tree& tree, GraphNodeIndex node,
                                                                   std::uint64_t mask, std::uint64_t target_mask,
                                                                   const Sample& sample) {
  // Works from the leaves up: a clip returns its sample, an inner node folds its children in
  // order. Graph evaluation is expected to reach the same value through its stacks, whereas this
  // recursion keeps no state between calls.
  const auto& graph_node = *tree.graph.get(node);
  // Masks gather on the way down, so a leaf sees its own bits together with those of its
  // ancestors.
  mask |= graph_node.mask;
  const int clip = tree.clip_of_node[node.index];
  if (clip >= 0) {
    const ActiveAnimation* active = tree.player.animation(node);
    // A leaf drops out when it is not playing, weighs nothing or shares a mask bit with the
    // target. Returning none differs from a zero value, as it takes no part in the weight sum
    // either.
    if (active == nullptr || active->weight == 0.0f || (mask & target_mask) != 0) return std::nullopt;
    const std::optional<typename Rules::Value> value = sample(clip, active->seek_time);
    if (!value) return std::nullopt;
    return std::pair{*value, static_cast<double>(active->weight) * graph_node.weight};
  }
  std::vector<GraphNodeIndex> children = tree.children[node.index];
  // The order counts, because neither the rotation product nor a chain of slerps is independent of
  // it. Sorting by index fixes the order the graph is expected to follow.
  std::sort(children.begin(), children.end(), [](GraphNodeIndex a, GraphNodeIndex b) { return a.index < b.index; });
  std::optional<std::pair<typename Rules::Value, double>> folded;
  for (const GraphNodeIndex child : children) {
    const auto part = reference<Rules>(tree, child, mask, target_mask, sample);
    if (!part) continue;
    // In an additive node the first child is added to the neutral value, so it is scaled by its
    // weight as well. In a blend node the first child is taken as it is.
    if (graph_node.node_type.is_add()) {
      folded = folded ? std::pair{Rules::add(folded->first, part->first, part->second), folded->second + part->second}
                      : std::pair{Rules::add(Rules::zero(), part->first, part->second), part->second};
    } else if (!folded) {
      folded = part;
    } else {
      // Dividing by the running total makes the chain of mixes a weighted mean. Weights 1, 1 and 2
      // mix with shares 1, 1/2 and 2/4, so the final parts are 1/4, 1/4 and 1/2.
      const double total = folded->second + part->second;
      folded = std::pair{Rules::mix(folded->first, part->first, part->second / total), total};
    }
  }
  if (!folded) return std::nullopt;
  // An inner node passes on its own weight, not the sum of its children's. Two children weighing 3
  // in total under a blend of weight 0.5 therefore count as 0.5 in the parent.
  return std::pair{folded->first, static_cast<double>(graph_node.weight)};
}

struct Pose {
  // An empty member means that no playing, unmasked clip reached the property, so the target's
  // rest value is expected.
  std::optional<DVec3> translation;
  std::optional<DQuat> rotation;
  std::optional<DVec3> scale;
};

// Walks the tree once per property, because a clip can lack a target and then drops out of the
// weight sums for it.
Pose reference_pose(const Tree& tree, const Scene& scene, std::size_t target) {
  const std::uint64_t target_mask = tree.graph.target_mask_groups(scene.ids[target]);
  // The explicit reference return type avoids copying the keys on every sample.
  auto keys_of = [&](int clip) -> const std::optional<RandomClip>& {
    return scene.clips[static_cast<std::size_t>(clip)][target];
  };
  auto vec_sampler = [&](auto member) {
    // `member` is captured by value because it is a parameter of the outer lambda and gone once
    // that returns. The other captures refer to locals of reference_pose(), which outlive the
    // samplers.
    return [&, member](int clip, float t) -> std::optional<DVec3> {
      const auto& keys = keys_of(clip);
      if (!keys) return std::nullopt;
      // Sampling clamps to the range of the keys, so a seek time of 1.2 gives the value of the key
      // at 1.0.
      return to_d((*Keyed<Vec3>::make((*keys).*member)).sample_clamped(t));
    };
  };
  auto quat_sampler = [&](int clip, float t) -> std::optional<DQuat> {
    const auto& keys = keys_of(clip);
    if (!keys) return std::nullopt;
    return to_d((*Keyed<Quat>::make(keys->rotation)).sample_clamped(t));
  };
  Pose pose;
  const GraphNodeIndex root = tree.graph.root;
  if (auto r = reference<Vec3Rules>(tree, root, 0, target_mask, vec_sampler(&RandomClip::translation))) {
    pose.translation = r->first;
  }
  if (auto r = reference<QuatRules>(tree, root, 0, target_mask, quat_sampler)) pose.rotation = r->first;
  if (auto r = reference<Vec3Rules>(tree, root, 0, target_mask, vec_sampler(&RandomClip::scale))) pose.scale = r->first;
  return pose;
}

// Properties without an expected value are compared with a default Transform, so a write that
// should not have happened is caught too. Rotations are compared with their signs, hence the sign
// handling in QuatRules has to match the evaluator's.
void expect_pose(const Transform& got, const Pose& want, double eps) {
  const Transform rest;
  const DVec3 t = want.translation.value_or(to_d(rest.translation));
  const DQuat r = want.rotation.value_or(to_d(rest.rotation));
  const DVec3 s = want.scale.value_or(to_d(rest.scale));
  EXPECT_NEAR(got.translation.x, t.x, eps);
  EXPECT_NEAR(got.translation.y, t.y, eps);
  EXPECT_NEAR(got.translation.z, t.z, eps);
  EXPECT_NEAR(got.rotation.x, r.x, eps);
  EXPECT_NEAR(got.rotation.y, r.y, eps);
  EXPECT_NEAR(got.rotation.z, r.z, eps);
  EXPECT_NEAR(got.rotation.w, r.w, eps);
  EXPECT_NEAR(got.scale.x, s.x, eps);
  EXPECT_NEAR(got.scale.y, s.y, eps);
  EXPECT_NEAR(got.scale.z, s.z, eps);
}

// Spawns TARGETS targets (cycling through the scene's ids) for one player of `tree`.
std::vector<Entity> spawn_targets(TargetsApp& app, const Tree& tree) {
  // The graph is copied, so one tree can be spawned into several apps.
  const AnimationGraphHandle handle = app.add_graph(tree.graph);
  const Entity player = app.world().spawn(std::tuple{tree.player, handle}).id();
  std::vector<Entity> targets;
  for (int t = 0; t < TARGETS; ++t) {
    // The names repeat those made in random_scene(), so target t has the id at position t % 4. The
    // tests use the same remainder to find the expected pose.
    targets.push_back(app.spawn_target(AnimationTargetId::from_name(fmt::format("bone{}", t % 4)), player));
  }
  return targets;
}

// A lone clip takes no mixing, so neither weight may alter the sample, not even in the last bit.
// That is why this test uses exact comparison where the random trees allow a tolerance.
TEST(AnimateTargets, ASingleClipIsSampledExactly) {
  std::mt19937 rng(7);
  TargetsApp test;
  const Scene scene = random_scene(rng, test, 1);
  Tree tree;
  // The tree is put together by hand and needs no entries for the clip node, because this test
  // does not call reference().
  tree.clip_of_node.push_back(-1);
  tree.children.emplace_back();
  // The weights 0.7 and 0.6 differ from 1 on purpose: scaling the sample by them or by their
  // product would be noticed.
  const GraphNodeIndex node = tree.graph.add_clip(scene.handles[0], 0.7f, tree.graph.root);
  tree.player.active_animations[node] = stepped(0.3f, 0.6f);
  const std::vector<Entity> targets = spawn_targets(test, tree);
  test.app.update();
  // The first four targets cover the four ids once; the rest repeat them.
  for (std::size_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    const std::optional<RandomClip>& keys = scene.clips[0][t];
    const Transform& got = test.transform(targets[t]);
    // The random clip may leave out this id, and then the whole Transform must still be the
    // default one.
    if (!keys) {
      EXPECT_EQ(got, Transform{});
      continue;
    }
    EXPECT_EQ(got.translation, (*Keyed<Vec3>::make(keys->translation)).sample_clamped(0.3f));
    EXPECT_EQ(got.rotation, (*Keyed<Quat>::make(keys->rotation)).sample_clamped(0.3f));
    EXPECT_EQ(got.scale, (*Keyed<Vec3>::make(keys->scale)).sample_clamped(0.3f));
  }
}

// Checks two things on the same scenes: that the number of threads does not change a single bit of
// the pose, and that the pose agrees with the reference within rounding.
TEST(AnimateTargets, RandomTreesMatchTheReferenceOnOneThreadAndOnMany) {
  const kelvra_tasks::TaskPool one = kelvra_tasks::TaskPoolBuilder{}.worker_count(1).build();
  const kelvra_tasks::TaskPool four = kelvra_tasks::TaskPoolBuilder{}.worker_count(4).build();
  TargetsApp serial(&one);
  TargetsApp parallel(&four);
  // Keeps what a round needs after the shared update. The handles in the scenes have to live until
  // then, so the rounds are stored and not dropped at the end of the loop.
  struct Round {
    Scene scene;
    Scene twin;  // the same clips in the other app, whose handles keep them loaded there
    Tree tree;
    std::vector<Entity> serial_targets;
    std::vector<Entity> parallel_targets;
  };
  std::vector<Round> rounds;
  std::mt19937 rng(20261228);
  // Spawns the players of 24 rounds before a single update, 24 x 48 = 1152 targets per app.
  // Targets with different graphs thus follow one another in the same evaluators, which would
  // reveal state carried over between them.
  for (int round = 0; round < 24; ++round) {
    // The copy has to be taken before random_scene() advances rng, so that both apps are filled
    // from the same sequence of numbers.
    std::mt19937 scene_rng = rng;
    Round r{random_scene(rng, serial, 3), random_scene(scene_rng, parallel, 3), {}, {}, {}};
    // Trees have 4 to 12 nodes below the root, and odd rounds may include additive nodes. The tree
    // holds handles from the serial app, so spawning it in the other one relies on both stores
    // having given the same ids to clips added in the same order.
    r.tree = random_tree(rng, r.scene, 4 + round % 9, round % 2 == 1);
    r.serial_targets = spawn_targets(serial, r.tree);
    r.parallel_targets = spawn_targets(parallel, r.tree);
    rounds.push_back(std::move(r));
  }
  serial.app.update();
  parallel.app.update();
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    SCOPED_TRACE(round);
    const Round& r = rounds[round];
    for (std::size_t t = 0; t < r.serial_targets.size(); ++t) {
      SCOPED_TRACE(t);
      const Transform& got = serial.transform(r.serial_targets[t]);
      // Equality is exact here because both apps run the same float operations per target. The
      // next check needs its tolerance, since float blending is held against a double reference.
      EXPECT_EQ(got, parallel.transform(r.parallel_targets[t]));
      expect_pose(got, reference_pose(r.tree, r.scene, t % 4), 1e-5);
    }
  }
  // A pool of one thread evaluates every target on the calling thread, with one state.
  EXPECT_EQ(serial.states.len(), 1u);
}

}  // namespace animate_targets_test
