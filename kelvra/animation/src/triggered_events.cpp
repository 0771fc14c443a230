/*
 * Finds the clip events that an animation's last step passed over and fires those registered for
 * the root target. from_animation() turns the step from last_seek_time to seek_time into a
 * direction and up to two runs of the clip's time-sorted event list, the second being needed when
 * playback wrapped. The system walks the active animations of the players, resolves node to clip,
 * and calls the event functions with the player's entity. The runs are views into the clip's list,
 * so they hold while that list is unchanged.
 */
#include "kelvra_animation/triggered_events.hpp"

#include <cmath>
#include <cstddef>

namespace kelvra_animation {

namespace {

using Events = std::span<const TimedAnimationEvent>;

// The number of leading entries earlier than `time` (at or before it with `inclusive`), by binary
// search over the ascending list. An unsorted list gives some position in it, never one outside.
std::size_t partition_before(Events events, float time, bool inclusive) noexcept {
  // Entries below low satisfy the test and entries from high on do not, so the loop ends with low
  // == high at the boundary. For times 0.25 and 0.75 and a `time` of 0.75 the result is 1, or 2
  // with `inclusive`.
  std::size_t low = 0;
  std::size_t high = events.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const float t = events[mid].time;
    if (inclusive ? t <= time : t < time) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Entries `begin` up to `end`; nothing when the bounds cross.
Events run(Events events, std::size_t begin, std::size_t end) noexcept {
  return begin < end ? events.subspan(begin, end - begin) : Events{};
}

}  // namespace

std::optional<TriggeredEvents> TriggeredEvents::from_animation(const AnimationEventTarget& target,
                                                               const AnimationClip& clip,
                                                               const player::ActiveAnimation& active) noexcept {
  const auto list = clip.events().find(target);
  if (list == clip.events().end()) return std::nullopt;
  const bool finished = active.is_finished();
  // A finished animation still yields events in the step that completed it, then nothing.
  if (finished && !active.just_completed) return std::nullopt;
  const bool reversed = active.speed < 0.0f;
  // Completing a pass without finishing means playback went around, so the step covers both ends
  // of the clip.
  const bool wrapped = active.just_completed && !finished;
  if (!active.last_seek_time) return std::nullopt;

  const Events events(list->second);
  const std::size_t n = events.size();
  const float last = *active.last_seek_time;
  const float now = active.seek_time;
  TriggeredEvents triggered;
  // A NaN bound has no place among the times; such a step fires nothing.
  if (std::isnan(last) || (!finished && std::isnan(now))) {
    triggered.direction = wrapped ? (reversed ? TriggeredEventsDirection::ReverseWrap
                                              : TriggeredEventsDirection::ForwardWrap)
                                  : (reversed ? TriggeredEventsDirection::Reverse : TriggeredEventsDirection::Forward);
    return triggered;
  }
  if (!wrapped && !reversed) {
    triggered.direction = TriggeredEventsDirection::Forward;
    // Forward windows include `last` and leave out `now`, so an event exactly at `now` waits for
    // the next step and does not fire twice. A finished animation has no next step, so its window
    // runs to the end of the list.
    const std::size_t end = finished ? n : partition_before(events, now, false);
    triggered.lower = run(events, partition_before(events, last, false), end);
  } else if (!wrapped) {
    triggered.direction = TriggeredEventsDirection::Reverse;
    // Reverse windows mirror that, leaving out `now` and including `last`: stepping from 0.75 back
    // to 0.25 fires an event at 0.75 but not one at 0.25.
    const std::size_t begin = finished ? 0 : partition_before(events, now, true);
    triggered.lower = run(events, begin, partition_before(events, last, true));
  } else if (!reversed) {
    triggered.direction = TriggeredEventsDirection::ForwardWrap;
    triggered.lower = run(events, 0, partition_before(events, now, false));
    triggered.upper = run(events, partition_before(events, last, false), n);
  } else {
    triggered.direction = TriggeredEventsDirection::ReverseWrap;
    // With events at 0.1, 0.5 and 0.9, a reverse step from 0.2 around to 0.8 gives 0.1 as lower
    // and 0.9 as upper.
    triggered.lower = run(events, 0, partition_before(events, last, true));
    triggered.upper = run(events, partition_before(events, now, true), n);
  }
  return triggered;
}

void trigger_untargeted_animation_events(kelvra_ecs::Commands commands,
                                         kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clips,
                                         kelvra_ecs::Res<kelvra_asset::Assets<graph::AnimationGraph>> graphs,
                                         UntargetedEventsQuery players) {
  const AnimationEventTarget root = AnimationEventTarget::root();
  for (auto item : players.iter()) {
    const kelvra_ecs::Entity entity = std::get<0>(item);
    const player::AnimationPlayer& player = std::get<1>(item);
    const graph::AnimationGraphHandle& graph_handle = std::get<2>(item);
    // A graph not loaded yet holds back this player's events only; the next frame's window
    // starts at this frame's seek time either way.
    const graph::AnimationGraph* graph = graphs->get(graph_handle.handle.id());
    if (graph == nullptr) continue;
    for (const auto& entry : player.active_animations) {
      const GraphNodeIndex node = entry.first;
      const player::ActiveAnimation& active = entry.second;
      if (active.paused) continue;
      const graph::AnimationGraphNode* graph_node = graph->get(node);
      if (graph_node == nullptr) continue;
      const auto* clip_handle = graph_node->node_type.clip();
      // Nodes that hold no clip, and clips not in the store, contribute no events.
      if (clip_handle == nullptr) continue;
      const AnimationClip* clip = clips->get(clip_handle->id());
      if (clip == nullptr) continue;
      const std::optional<TriggeredEvents> triggered = TriggeredEvents::from_animation(root, *clip, active);
      if (!triggered) continue;
      triggered->for_each([&](const TimedAnimationEvent& event) {
        event.event.event_fn(commands, entity, event.time, active.weight);
      });
    }
  }
}

}  // namespace kelvra_animation
