/*
 * Times the animation system on a world of its own and a hand-written loop on the same input.
 * joint_keys makes the keyframes for both sides and curve_of turns them into curves. Characters
 * puts those curves into two clips, threads the graph, spawns players and joints, and wraps
 * animate_targets_on in a schedule that is run once per iteration. The plain loop keeps its curves
 * in arrays and writes a flat vector of transforms. Both end in report_joints, so their figures
 * share a unit. The sample times and fades are written out on both sides and must be changed
 * together.
 */
#include "kelvra_animation/animate_targets.hpp"
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_math/curve.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// One frame of `animate_targets` over 100 skinned characters of 60 joints, each joint animated in
// translation, rotation and scale by two clips cross-fading under a blend node, on pools of 1 and 4
// threads; against a plain loop that samples the same curves, blends them and writes the transforms.
// Read the figures as ratios within one run: ns per joint of the system on one thread over the
// plain loop, and the one-thread time over the four-thread time.
namespace {

using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationTarget;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::VariableCurve;
using kelvra_animation::animation_curves::AnimatableCurve;
using kelvra_animation::animation_curves::AnimatedField;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::graph::ThreadedAnimationGraph;
using kelvra_animation::graph::ThreadedAnimationGraphs;
using kelvra_animation::player::AnimationPlayer;
using kelvra_ecs::Entity;
using kelvra_math::curve::UnevenSampleAutoCurve;
using kelvra_transform::Transform;
using vecmath::Quat;
using vecmath::Vec3;

constexpr int CHARACTERS = 100;
constexpr int JOINTS = 60;
// Must be at least 2, because joint_keys divides by KEYS - 1.
constexpr int KEYS = 30;
constexpr float CLIP_SECONDS = 1.0f;

// The accessors return a mutable reference into the transform, so a field can be written through
// them as well as read.
struct TranslationOf {
  Vec3& operator()(Transform& transform) const { return transform.translation; }
};
struct RotationOf {
  Quat& operator()(Transform& transform) const { return transform.rotation; }
};
// Has the same value type as TranslationOf; the separate accessor type is what makes Scale and
// Translation different C++ types.
struct ScaleOf {
  Vec3& operator()(Transform& transform) const { return transform.scale; }
};
using Translation = AnimatedField<Transform, Vec3, TranslationOf>;
using Rotation = AnimatedField<Transform, Quat, RotationOf>;
using Scale = AnimatedField<Transform, Vec3, ScaleOf>;

// The keys of one joint in one clip.
struct JointKeys {
  std::vector<std::pair<float, Vec3>> translation;
  std::vector<std::pair<float, Quat>> rotation;
  std::vector<std::pair<float, Vec3>> scale;
};

// A pure function of clip and joint, so both benchmarks get identical keys by calling it with the
// same arguments. The joint shifts the phase by 0.1 and the clip by 1, which keeps the curves from
// being copies of one another.
JointKeys joint_keys(int clip, int joint) {
  JointKeys keys;
  for (int k = 0; k < KEYS; ++k) {
    // Dividing by KEYS - 1 puts the first key at 0 and the last exactly at CLIP_SECONDS: k = 29
    // gives 29 / 29 = 1.0. The times rise strictly.
    const float t = CLIP_SECONDS * static_cast<float>(k) / (KEYS - 1);
    const float phase = t * 6.2831853f + static_cast<float>(joint) * 0.1f + static_cast<float>(clip);
    keys.translation.emplace_back(t, Vec3(std::sin(phase), std::cos(phase), 0.1f * static_cast<float>(joint)));
    // The clips turn about y in opposite directions and at different rates, so the cross-fade has
    // two distinct rotations to blend.
    keys.rotation.emplace_back(t, Quat::from_rotation_y(phase * (clip == 0 ? 0.5f : -0.7f)));
    keys.scale.emplace_back(t, Vec3(1.0f + 0.1f * std::sin(phase), 1.0f, 1.0f));
  }
  return keys;
}

// The result of make is dereferenced without a test, so the keys must be a list that make accepts.
// The lists from joint_keys have 30 entries with strictly rising times.
template <class T>
UnevenSampleAutoCurve<T> curve_of(const std::vector<std::pair<float, T>>& keys) {
  return std::move(*UnevenSampleAutoCurve<T>::make(keys));
}

// The clips and the spawned targets both take their ids from here; that shared name is what ties a
// curve to its joint.
AnimationTargetId joint_id(int joint) { return AnimationTargetId::from_name("joint" + std::to_string(joint)); }

// The characters as entities: one player per character, cross-fading two clips under the root
// blend, and its 60 joints as targets.
struct Characters {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  // Lives beside the world and is handed to each run by reference, so what one run leaves in it is
  // there for the next.
  kelvra_animation::AnimationEvaluationStates states;

  // The system added below keeps a reference to the pool and a pointer to this object, so the pool
  // must outlive it and the object must stay at its address.
  explicit Characters(const kelvra_tasks::TaskPool& pool) {
    kelvra_asset::Assets<AnimationClip> clips;
    std::vector<kelvra_asset::Handle<AnimationClip>> handles;
    for (int c = 0; c < 2; ++c) {
      AnimationClip clip;
      for (int j = 0; j < JOINTS; ++j) {
        const JointKeys keys = joint_keys(c, j);
        clip.add_variable_curve_to_target(joint_id(j), VariableCurve::make(AnimatableCurve(
                                                           Translation::new_unchecked("translation"), curve_of(keys.translation))));
        clip.add_variable_curve_to_target(joint_id(j), VariableCurve::make(AnimatableCurve(
                                                           Rotation::new_unchecked("rotation"), curve_of(keys.rotation))));
        clip.add_variable_curve_to_target(
            joint_id(j), VariableCurve::make(AnimatableCurve(Scale::new_unchecked("scale"), curve_of(keys.scale))));
      }
      handles.push_back(clips.add(std::move(clip)));
    }
    AnimationGraph graph = AnimationGraph::make();
    const GraphNodeIndex walk = graph.add_clip(handles[0], 1.0f, graph.root);
    const GraphNodeIndex run = graph.add_clip(handles[1], 1.0f, graph.root);
    // Threading reads the graph, so it has to come before the graph is moved into the asset store
    // below.
    ThreadedAnimationGraph threaded;
    (void)kelvra_animation::graph::thread_graph(graph, threaded);
    kelvra_asset::Assets<AnimationGraph> graphs;
    const AnimationGraphHandle graph_handle{graphs.add(std::move(graph))};
    ThreadedAnimationGraphs threaded_graphs;
    // Keyed by the id of the graph's own handle, which is the handle the players carry, so the
    // threaded form can be found from a player.
    threaded_graphs.graphs.emplace(graph_handle.handle.id(), std::move(threaded));

    for (int c = 0; c < CHARACTERS; ++c) {
      AnimationPlayer player;
      // Runs from 0 to 0.99 over the characters. Character 25 has walk at 0.75 and run at 0.25;
      // the two weights add up to 1, which lets the plain loop use a simple interpolation.
      const float fade = static_cast<float>(c) / CHARACTERS;
      // The seek times are fixed, and the schedule has no system that advances players, so each
      // run samples the same points. With 29 intervals, 0.37 falls between keys 10 and 11 and 0.61
      // between keys 17 and 18, so neither lands on a key.
      player.start(walk).set_weight(1.0f - fade).seek_time = 0.37f;
      player.start(run).set_weight(fade).seek_time = 0.61f;
      // The player is spawned before its joints because each AnimationTarget stores the player's
      // entity.
      const Entity entity = world.spawn(std::tuple{player, graph_handle}).id();
      for (int j = 0; j < JOINTS; ++j) world.spawn(std::tuple{AnimationTarget{joint_id(j), entity}, Transform{}});
    }
    world.insert_resource(std::move(clips));
    world.insert_resource(std::move(graphs));
    world.insert_resource(std::move(threaded_graphs));
    // The system runs on the benchmark's thread, which then takes part in the pool's batches.
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system(
        [this, &pool](kelvra_ecs::ParallelCommands commands, kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clip_store,
                      kelvra_ecs::Res<kelvra_asset::Assets<AnimationGraph>> graph_store,
                      kelvra_ecs::Res<ThreadedAnimationGraphs> threaded_store,
                      kelvra_animation::AnimationPlayerQuery players, kelvra_animation::AnimationTargetQuery targets) {
          kelvra_animation::animate_targets_on(pool, commands, *clip_store, *graph_store, *threaded_store, players,
                                               std::move(targets), states);
        }));
  }
};

// Call after the timed loop, when the iteration count is final. The counter is a rate turned
// upside down: seconds per iteration divided by joints * 1e-9. For 6,000 joints the value is 6e-6,
// so an iteration of 600 microseconds reports 100 ns per joint.
void report_joints(benchmark::State& state) {
  const double joints = static_cast<double>(CHARACTERS) * JOINTS;
  state.SetItemsProcessed(state.iterations() * CHARACTERS * JOINTS);
  state.counters["ns_per_joint"] =
      benchmark::Counter(joints * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AnimateTargets(benchmark::State& state) {
  // Declared before characters so that it is destroyed after it; the system inside holds a
  // reference to the pool.
  const kelvra_tasks::TaskPool pool =
      kelvra_tasks::TaskPoolBuilder{}.worker_count(static_cast<std::size_t>(state.range(0))).build();
  Characters characters(pool);
  characters.schedule.run(characters.world);  // warm the evaluator caches
  for (auto _ : state) characters.schedule.run(characters.world);
  report_joints(state);
}
// Wall time is needed here: the CPU time of the benchmark's thread would leave out work done by
// the pool's other threads.
BENCHMARK(BM_AnimateTargets)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same curves sampled and cross-faded by hand, written into a plain list of transforms.
void BM_PlainSampleAndBlendLoop(benchmark::State& state) {
  // Index 0 holds the curve of clip 0 and index 1 that of clip 1. One list of 60 joints serves all
  // 100 characters, as the two shared clips do in Characters.
  struct Joint {
    std::array<UnevenSampleAutoCurve<Vec3>, 2> translation;
    std::array<UnevenSampleAutoCurve<Quat>, 2> rotation;
    std::array<UnevenSampleAutoCurve<Vec3>, 2> scale;
  };
  std::vector<Joint> joints;
  for (int j = 0; j < JOINTS; ++j) {
    const JointKeys a = joint_keys(0, j);
    const JointKeys b = joint_keys(1, j);
    joints.push_back(Joint{{curve_of(a.translation), curve_of(b.translation)},
                           {curve_of(a.rotation), curve_of(b.rotation)},
                           {curve_of(a.scale), curve_of(b.scale)}});
  }
  std::vector<float> fades;
  for (int c = 0; c < CHARACTERS; ++c) fades.push_back(static_cast<float>(c) / CHARACTERS);
  std::vector<Transform> transforms(static_cast<std::size_t>(CHARACTERS) * JOINTS);
  auto lerp = [](Vec3 a, Vec3 b, float s) { return a * (1.0f - s) + b * s; };
  for (auto _ : state) {
    for (int c = 0; c < CHARACTERS; ++c) {
      const float s = fades[static_cast<std::size_t>(c)];
      for (int j = 0; j < JOINTS; ++j) {
        const Joint& joint = joints[static_cast<std::size_t>(j)];
        // Characters are laid out one after another: character 2, joint 5 is element 125.
        Transform& out = transforms[static_cast<std::size_t>(c * JOINTS + j)];
        out.translation = lerp(joint.translation[0].sample_clamped(0.37f), joint.translation[1].sample_clamped(0.61f), s);
        out.rotation = kelvra_animation::animation_curves::curve_math::slerp(joint.rotation[0].sample_clamped(0.37f),
                                                                             joint.rotation[1].sample_clamped(0.61f), s);
        out.scale = lerp(joint.scale[0].sample_clamped(0.37f), joint.scale[1].sample_clamped(0.61f), s);
      }
    }
    // Exposing the pointer and then clobbering memory forces the transforms to be written in each
    // iteration; otherwise the stores could be dropped as unread.
    benchmark::DoNotOptimize(transforms.data());
    benchmark::ClobberMemory();
  }
  report_joints(state);
}
BENCHMARK(BM_PlainSampleAndBlendLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
