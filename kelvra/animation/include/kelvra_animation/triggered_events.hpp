#pragma once

// The events a playback step passed, and the firing of a clip's root events.
//
// `TriggeredEvents::from_animation` picks, from one event list of a clip, the entries between an
// active animation's `last_seek_time` and its `seek_time`, in the order the play head passed them:
//
//   direction     fires                                   order
//   Forward       last <= t < now (t >= last if finished)  ascending
//   Reverse       now < t <= last (t <= last if finished)  descending
//   ForwardWrap   t >= last, then t < now                  each part ascending
//   ReverseWrap   t <= last, then t > now                  each part descending
//
// A wrap is a completion that did not finish the animation. The runs point into the clip's list,
// found by two binary searches over its ascending times; nothing is copied or allocated. A step
// whose bounds cross (against its direction of play, or a NaN seek time) fires nothing.
//
// `trigger_untargeted_animation_events` fires the `Root` events of every player's clip animations
// on the player entity, whatever the animation's weight; node events are fired by the per-target
// evaluation.

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/animation_event.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

namespace kelvra_animation {

enum class TriggeredEventsDirection : std::uint8_t { Forward, Reverse, ForwardWrap, ReverseWrap };

struct TriggeredEvents {
  // A run of the list; a prefix of it for the wrap directions.
  std::span<const TimedAnimationEvent> lower;
  // Empty for `Forward` and `Reverse`; a suffix of the list for the wrap directions.
  std::span<const TimedAnimationEvent> upper;
  TriggeredEventsDirection direction = TriggeredEventsDirection::Forward;

  // None when the clip has no list for `target`, when the animation finished on an earlier step,
  // or when it has not stepped since it was started. Valid while the clip is unchanged.
  [[nodiscard]] static std::optional<TriggeredEvents> from_animation(const AnimationEventTarget& target,
                                                                     const AnimationClip& clip,
                                                                     const player::ActiveAnimation& active) noexcept;

  [[nodiscard]] bool is_empty() const noexcept { return lower.empty() && upper.empty(); }

  // Calls `f(const TimedAnimationEvent&)` for each entry in firing order.
  template <class F>
  void for_each(F&& f) const {
    switch (direction) {
      case TriggeredEventsDirection::Forward:
        for (const TimedAnimationEvent& event : lower) f(event);
        break;
      case TriggeredEventsDirection::Reverse:
        for (auto event = lower.rbegin(); event != lower.rend(); ++event) f(*event);
        break;
      case TriggeredEventsDirection::ForwardWrap:
        for (const TimedAnimationEvent& event : upper) f(event);
        for (const TimedAnimationEvent& event : lower) f(event);
        break;
      case TriggeredEventsDirection::ReverseWrap:
        for (auto event = lower.rbegin(); event != lower.rend(); ++event) f(*event);
        for (auto event = upper.rbegin(); event != upper.rend(); ++event) f(*event);
        break;
    }
  }
};

using UntargetedEventsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const player::AnimationPlayer&, const graph::AnimationGraphHandle&>>;

// Fires the root events of the clips each player passed this frame, with (commands, player entity,
// event time, animation weight). Paused animations, animations of nodes that are not clip nodes and
// clips not loaded fire nothing; a player whose graph is not loaded is passed over for this frame.
void trigger_untargeted_animation_events(kelvra_ecs::Commands commands,
                                         kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clips,
                                         kelvra_ecs::Res<kelvra_asset::Assets<graph::AnimationGraph>> graphs,
                                         UntargetedEventsQuery players);

}  // namespace kelvra_animation
