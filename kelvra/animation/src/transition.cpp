/*
 * Cross-fades the animations of a player: starting a node with play() queues the previous main
 * animation for fade-out, advancing shares a total weight of 1 between the queued fades and the
 * main animation, and expiring stops and drops the fades that reached zero. The transitions list
 * carries this state from frame to frame, ordered from oldest to newest. Expiry relies on weights
 * already lowered by the advance step.
 */
#include "kelvra_animation/transition.hpp"

#include <algorithm>
#include <cmath>

namespace kelvra_animation::transition {

// A fade from full weight lasts `duration`: 0.5 s gives 2 per second, while a fade that starts at
// weight 0.5 ends after 0.25 s.
float weight_decline_per_sec(platform::base::Duration duration) noexcept {
  const float seconds =
      static_cast<float>(duration.as_secs()) + static_cast<float>(duration.subsec_nanos()) / 1'000'000'000.0f;
  return 1.0f / seconds;  // a zero duration gives +infinity
}

player::ActiveAnimation& AnimationTransitions::play(player::AnimationPlayer& player, GraphNodeIndex node,
                                                    platform::base::Duration duration) {
  const std::optional<GraphNodeIndex> old = main_animation;
  main_animation = node;
  if (old) {
    if (const player::ActiveAnimation* old_active = player.animation(*old);
        old_active != nullptr && !old_active->is_paused()) {
      transitions.push_back({old_active->weight, weight_decline_per_sec(duration), *old});
    }
  }
  // Cancels a fade-out of `node`, and the one just added when `node` was already main.
  std::erase_if(transitions, [node](const AnimationTransition& t) { return t.animation == node; });
  return player.start(node);
}

// The newest fade takes its share first. With lowered weights of 0.5 for both an older and a newer
// fade, the newer gets 0.5, the older 0.5 x 0.5 = 0.25, and the main animation the remaining 0.25.
void advance_transitions_of(AnimationTransitions& transitions, player::AnimationPlayer& player, float dt) {
  float remaining = 1.0f;
  for (auto it = transitions.transitions.rbegin(); it != transitions.transitions.rend(); ++it) {
    // Infinite decline times a zero delta is NaN, which ends the fade like any overshoot.
    const float decline = it->weight_decline_per_sec * dt;
    const float lowered = it->current_weight - decline;
    it->current_weight = std::isnan(lowered) ? 0.0f : std::max(lowered, 0.0f);
    if (player::ActiveAnimation* active = player.animation(it->animation)) {
      active->weight = remaining * it->current_weight;
      remaining -= active->weight;
    }
  }
  if (transitions.main_animation) {
    if (player::ActiveAnimation* main = player.animation(*transitions.main_animation))
      main->weight = remaining;
  }
}

void advance_transitions(TransitionsQuery query, kelvra_ecs::Res<kelvra_time::Time<>> time) {
  const float dt = time->delta_secs();
  query.for_each([dt](kelvra_ecs::Mut<AnimationTransitions> transitions,
                      kelvra_ecs::Mut<player::AnimationPlayer> player) {
    AnimationTransitions& own = transitions.get_mut();
    // With no fade and no main animation, the player's weights stay as they were set elsewhere.
    if (own.transitions.empty() && !own.main_animation) return;
    advance_transitions_of(own, player.get_mut(), dt);
  });
}

void expire_completed_transitions(TransitionsQuery query) {
  query.for_each(
      [](kelvra_ecs::Mut<AnimationTransitions> transitions, kelvra_ecs::Mut<player::AnimationPlayer> player) {
        std::vector<AnimationTransition>& list = transitions.get_mut().transitions;
        std::erase_if(list, [&player](const AnimationTransition& t) {
          // A NaN weight fails the comparison and stays until the next advance turns it into 0.
          if (!(t.current_weight <= 0.0f)) return false;
          if (player.get().animation(t.animation) != nullptr) player.get_mut().stop(t.animation);
          return true;
        });
      });
}

}  // namespace kelvra_animation::transition
