#pragma once

// The playback state of the nodes of an animation graph that an entity plays.
//
// An `AnimationPlayer` sits next to an `AnimationGraphHandle` and holds, per playing graph node, one
// `ActiveAnimation`: the node's clock (seek time, speed, repeat mode, completion count, pause flag)
// and the weight the node contributes with. `advance_animations` moves the clock of every playing
// clip node forward by the frame's time step.
//
//   AnimationPlayer player;
//   player.start(walk).set_repeat(RepeatAnimation::forever()).set_speed(1.5f);

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_time/time.hpp>

#include <platform/base/hash.hpp>

#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>

namespace kelvra_animation::player {

using kelvra_animation::GraphNodeIndex;

// The variants of RepeatAnimation, in variant order.
namespace repeat_animation {
// Finished after the first completion.
struct Never {
  friend bool operator==(const Never&, const Never&) = default;
};
// Finished once it has completed `n` times.
struct Count {
  std::uint32_t n = 0;
  friend bool operator==(const Count&, const Count&) = default;
};
// Never finished.
struct Forever {
  friend bool operator==(const Forever&, const Forever&) = default;
};
}  // namespace repeat_animation

// How often an active animation plays before it is finished: an enum of the three variants above,
// `Never` by default.
struct RepeatAnimation
    : std::variant<repeat_animation::Never, repeat_animation::Count, repeat_animation::Forever> {
  using Never = repeat_animation::Never;
  using Count = repeat_animation::Count;
  using Forever = repeat_animation::Forever;
  using variant::variant;

  [[nodiscard]] static RepeatAnimation never() noexcept { return RepeatAnimation(Never{}); }
  [[nodiscard]] static RepeatAnimation count(std::uint32_t n) noexcept { return RepeatAnimation(Count{n}); }
  [[nodiscard]] static RepeatAnimation forever() noexcept { return RepeatAnimation(Forever{}); }

  friend bool operator==(const RepeatAnimation&, const RepeatAnimation&) = default;
};

// The playback state of one graph node.
struct ActiveAnimation {
  // Multiplies the node's own weight in evaluation; a zero weight skips the node. Not clamped.
  float weight = 1.0f;
  RepeatAnimation repeat;
  // Playback rate; a negative speed plays backwards.
  float speed = 1.0f;
  // Seconds of playing time, from the unscaled frame deltas; frozen while paused or finished.
  float elapsed = 0.0f;
  // Position in the clip, in seconds.
  float seek_time = 0.0f;
  // `seek_time` before the latest advance; absent until the first advance after a (re)start.
  std::optional<float> last_seek_time;
  // Passes over the end (forward) or the start (backward); wraps at 2^32.
  std::uint32_t completions = 0;
  // Whether the latest advance counted a completion.
  bool just_completed = false;
  // A paused animation is not advanced, but still evaluated at its seek time.
  bool paused = false;

  // Back to the initial progress; weight, speed, repeat mode and pause flag stay.
  ActiveAnimation& replay() noexcept;
  ActiveAnimation& set_repeat(RepeatAnimation mode) noexcept {
    repeat = mode;
    return *this;
  }
  ActiveAnimation& set_weight(float w) noexcept {
    weight = w;
    return *this;
  }
  ActiveAnimation& set_speed(float s) noexcept {
    speed = s;
    return *this;
  }
  ActiveAnimation& set_paused(bool p) noexcept {
    paused = p;
    return *this;
  }

  [[nodiscard]] bool is_finished() const noexcept;
  [[nodiscard]] bool is_paused() const noexcept { return paused; }

  // Advances the clock by one frame of `delta` seconds on a clip of `duration` seconds. A completion
  // that finishes the animation leaves the seek time past the end (or below 0); otherwise a forward
  // pass wraps by the remainder (any number of laps, one completion) and a backward pass adds the
  // duration once. On a clip of duration 0 a forward wrap gives seek time 0.
  void update(float delta, float duration) noexcept;

  friend bool operator==(const ActiveAnimation&, const ActiveAnimation&) = default;
};

// Node indices hash with the fixed seed (`NodeIndex::fixed_hash`), so the map's order is the same in
// every run for the same history of insertions and removals.
using ActiveAnimations = platform::base::HashMap<GraphNodeIndex, ActiveAnimation>;

// The playing nodes of an entity's animation graph. A component (table storage, no hooks, no required
// components; cloning an entity copies the whole map); finished animations stay in the map until
// they are stopped. References to entries stay valid while the map is not changed.
struct AnimationPlayer {
  ActiveAnimations active_animations;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AnimationPlayer>();
  }

  // The node's entry, made with the defaults when missing, restarted with `replay`.
  ActiveAnimation& start(GraphNodeIndex node);
  [[nodiscard]] ActiveAnimation* animation(GraphNodeIndex node) noexcept;
  [[nodiscard]] const ActiveAnimation* animation(GraphNodeIndex node) const noexcept;
  // Removes the node's entry if there is one.
  void stop(GraphNodeIndex node) noexcept;

  friend bool operator==(const AnimationPlayer&, const AnimationPlayer&) = default;
};

// Advances every unpaused entry of `player` whose index is a clip node of `graph` with a loaded clip.
// Entries of blend or add nodes, and of indices outside the graph, are left alone.
void advance_player(AnimationPlayer& player, const graph::AnimationGraph& graph,
                    const kelvra_asset::Assets<AnimationClip>& clips, float delta);

using AdvanceAnimationsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Mut<AnimationPlayer>, const graph::AnimationGraphHandle&>>;

// Advances the players by the generic clock's delta, in parallel over the compute task pool. A
// player whose graph is not loaded is skipped and not marked changed; any other player is marked
// changed, also when nothing in it moves.
void advance_animations(kelvra_ecs::Res<kelvra_time::Time<>> time,
                        kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clips,
                        kelvra_ecs::Res<kelvra_asset::Assets<graph::AnimationGraph>> graphs,
                        AdvanceAnimationsQuery players);

}  // namespace kelvra_animation::player
