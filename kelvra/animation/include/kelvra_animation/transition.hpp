#pragma once

// Cross-fades between the nodes of an entity's animation graph.
//
// `AnimationTransitions` names one node as the main animation and lists the nodes fading out, the
// newest last. `play` switches the main node; `advance_transitions` lowers the fading weights and
// shares them out newest first, the main node taking what is left; `expire_completed_transitions`
// stops the nodes whose fade has reached zero.
//
//   transitions.play(player, walk, Duration::from_millis(180)).set_repeat(RepeatAnimation::forever());

#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_time/time.hpp>

#include <platform/base/duration.hpp>

#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_animation::transition {

// One node being faded out.
struct AnimationTransition {
  // The node's own share; starts at the weight it had as main animation and falls to 0.
  float current_weight = 0.0f;
  // Fall of `current_weight` per second of clock time: 1 / fade duration (infinite for 0).
  float weight_decline_per_sec = 0.0f;
  GraphNodeIndex animation;

  friend bool operator==(const AnimationTransition&, const AnimationTransition&) = default;
};

// A component next to an `AnimationPlayer` (table storage, no hooks, no required components; cloning
// an entity copies the main node and the whole list). The main node is never in `transitions`, and a
// node is in it at most once, as long as only `play` edits them.
struct AnimationTransitions {
  std::optional<GraphNodeIndex> main_animation;
  std::vector<AnimationTransition> transitions;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AnimationTransitions>();
  }

  // Makes `node` the main animation, fading the previous main node (unless it is paused or not in
  // the player) out over `duration`, and cancelling a fade-out of `node` itself. Answers the node's
  // entry, made when missing and restarted from time 0; it stays valid while the map is unchanged.
  player::ActiveAnimation& play(player::AnimationPlayer& player, GraphNodeIndex node,
                                platform::base::Duration duration);

  friend bool operator==(const AnimationTransitions&, const AnimationTransitions&) = default;
};

// The fade rate of a fade over `duration`, computed in single precision.
[[nodiscard]] float weight_decline_per_sec(platform::base::Duration duration) noexcept;

// Lowers each fade by `dt` seconds and writes the player's weights: newest fade first, each taking
// its share of what the newer ones left, the main node the rest.
void advance_transitions_of(AnimationTransitions& transitions, player::AnimationPlayer& player, float dt);

using TransitionsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Mut<AnimationTransitions>, kelvra_ecs::Mut<player::AnimationPlayer>>>;

// `advance_transitions_of` for every entity with both components, by the generic clock's delta.
// The player is marked changed when the entity has a fade or a main animation.
void advance_transitions(TransitionsQuery query, kelvra_ecs::Res<kelvra_time::Time<>> time);

// Drops the fades that reached weight 0 (a NaN weight stays) and stops their nodes; the player is
// marked changed only when an entry goes.
void expire_completed_transitions(TransitionsQuery query);

}  // namespace kelvra_animation::transition
