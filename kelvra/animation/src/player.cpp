/*
 * Moves playing clips forward by one frame. advance_animations goes over the players in parallel,
 * looks up the graph of each and hands both to advance_player, which walks the graph's nodes and
 * calls update on the matching entry with its clip's duration. update steps the seek time, counts
 * completions and wraps, while is_finished holds that count against the repeat mode. A finished
 * entry therefore stops moving until replay, reached through start, clears the count.
 */
#include "kelvra_animation/player.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>

#include <cmath>

namespace kelvra_animation::player {

// Speed, repeat mode and the paused flag keep their values, so a paused entry is still paused
// after a replay.
ActiveAnimation& ActiveAnimation::replay() noexcept {
  last_seek_time.reset();
  elapsed = 0.0f;
  seek_time = 0.0f;
  completions = 0;
  just_completed = false;
  return *this;
}

bool ActiveAnimation::is_finished() const noexcept {
  if (std::holds_alternative<RepeatAnimation::Never>(repeat)) return completions > 0;
  // A count of 0 is finished before the first update, since 0 >= 0.
  if (const auto* count = std::get_if<RepeatAnimation::Count>(&repeat)) return completions >= count->n;
  return false;
}

void ActiveAnimation::update(float delta, float duration) noexcept {
  just_completed = false;
  // Set before the finished check, so once an entry has finished the next update makes both times
  // equal and the span between them empty.
  last_seek_time = seek_time;
  if (is_finished()) return;

  elapsed += delta;
  // The product is rounded to single precision before the addition (no contraction).
  const float step = delta * speed;
  seek_time += step;

  // At most one completion is counted per call, however long the step. With a duration of 1, a
  // seek time of 0.5 and a step of 2.75, the time reaches 3.25, one completion is added and the
  // remainder is 0.25.
  const bool completed = (speed > 0.0f && seek_time >= duration) || (speed < 0.0f && seek_time < 0.0f);
  if (completed) {
    just_completed = true;
    ++completions;  // unsigned: wraps
    // A finishing pass leaves the seek time where it landed.
    if (is_finished()) return;
  }

  if (seek_time >= duration) {
    // A remainder by zero would be NaN, from which later frames could neither complete nor wrap.
    seek_time = duration == 0.0f ? 0.0f : std::fmod(seek_time, duration);
  }
  // Reverse play re-enters from the end: with a duration of 2, -0.5 becomes 1.5.
  if (seek_time < 0.0f) seek_time += duration;
}

ActiveAnimation& AnimationPlayer::start(GraphNodeIndex node) { return active_animations[node].replay(); }

ActiveAnimation* AnimationPlayer::animation(GraphNodeIndex node) noexcept {
  const auto found = active_animations.find(node);
  return found == active_animations.end() ? nullptr : &found->second;
}

const ActiveAnimation* AnimationPlayer::animation(GraphNodeIndex node) const noexcept {
  const auto found = active_animations.find(node);
  return found == active_animations.end() ? nullptr : &found->second;
}

void AnimationPlayer::stop(GraphNodeIndex node) noexcept { active_animations.erase(node); }

void advance_player(AnimationPlayer& player, const graph::AnimationGraph& graph,
                    const kelvra_asset::Assets<AnimationClip>& clips, float delta) {
  if (player.active_animations.empty()) return;
  const std::size_t count = graph.node_count();
  // Entries are found through the graph's nodes, so an entry whose node is not in this graph is
  // left untouched.
  for (std::size_t i = 0; i < count; ++i) {
    const GraphNodeIndex node{static_cast<std::uint32_t>(i)};
    ActiveAnimation* active = player.animation(node);
    if (active == nullptr || active->paused) continue;
    const graph::AnimationGraphNode* graph_node = graph.get(node);
    if (graph_node == nullptr) continue;
    const auto* clip_handle = graph_node->node_type.clip();
    if (clip_handle == nullptr) continue;
    const AnimationClip* clip = clips.get(clip_handle->id());
    // Without the clip there is no duration to wrap at, so the entry waits where it is.
    if (clip == nullptr) continue;
    active->update(delta, clip->duration());
  }
}

void advance_animations(kelvra_ecs::Res<kelvra_time::Time<>> time,
                        kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clips,
                        kelvra_ecs::Res<kelvra_asset::Assets<graph::AnimationGraph>> graphs,
                        AdvanceAnimationsQuery players) {
  const float delta = time->delta_secs();
  const kelvra_asset::Assets<AnimationClip>& clip_store = *clips;
  const kelvra_asset::Assets<graph::AnimationGraph>& graph_store = *graphs;
  players.par_iter().for_each(
      [&](kelvra_ecs::Mut<AnimationPlayer> player, const graph::AnimationGraphHandle& handle) {
        const graph::AnimationGraph* graph = graph_store.get(handle.handle.id());
        // Returns before get_mut, so a player whose graph is not in the store is not marked
        // changed.
        if (graph == nullptr) return;
        // Taking the player for writing marks it changed, whether or not an entry moves.
        advance_player(player.get_mut(), *graph, clip_store, delta);
      });
}

}  // namespace kelvra_animation::player
