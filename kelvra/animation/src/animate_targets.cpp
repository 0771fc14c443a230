/*
 * Evaluates, for each target entity, the animation graph of the player it names and writes the
 * resulting pose into the target's components. Targets run in parallel batches that share a
 * read-only `Frame`, while each batch works on evaluator state borrowed for its thread. For one
 * target the threaded node list is walked once: clip nodes push curve samples onto evaluators, mix
 * nodes fold their children's entries into one, and `commit_all` writes what is left. Evaluators
 * are cached and reused by later targets, so a target has to leave them empty, whether it succeeds
 * or fails. Evaluation errors are logged and do not stop the walk.
 */
#include "kelvra_animation/animate_targets.hpp"

#include "kelvra_animation/animation_event.hpp"
#include "kelvra_animation/triggered_events.hpp"

#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>

#include <platform/log/log.hpp>

#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace kelvra_animation {

namespace {

constexpr std::string_view LOG_TARGET = "kelvra_animation";

// Runs `op` on the evaluators in set order and stops at the first failure, so those behind the
// failing one never see the operation. An empty set succeeds.
template <class Set, class Op>
EvaluationResult for_each_evaluator(const Set& set, Op&& op) {
  for (const auto& entry : set) {
    if (EvaluationResult result = op(*entry.evaluator); !result) return result;
  }
  return {};
}

// Component properties go first, then the evaluators keyed by type; a failure in the first group
// keeps the second from being visited at all. `op` is passed as an lvalue because it is used
// twice.
template <class Op>
EvaluationResult for_each_current(const CurrentEvaluators& current, Op&& op) {
  if (EvaluationResult result = for_each_evaluator(current.component_properties, op); !result) return result;
  return for_each_evaluator(current.type_ids, op);
}

template <class Set>
EvaluationResult commit_part(const Set& set, AnimationEntityMut& entity) {
  return for_each_evaluator(set, [&entity](AnimationCurveEvaluator& evaluator) { return evaluator.commit(entity); });
}

// Unlike the other walks this one cannot stop early: it has to reach the evaluators that an
// aborted commit never got to.
template <class Set>
void reset_part(const Set& set) noexcept {
  for (const auto& entry : set) entry.evaluator->reset();
}

// What one batch of targets keeps between its targets: the thread's state, borrowed when the
// first target needs it and held to the batch's end (one borrow per batch, not per target), and
// what the latest target's player entity led to, which the next target usually shares.
class BatchScratch {
 public:
  // A player entity's player and graphs for this frame; null where one is missing.
  struct PlayerView {
    kelvra_ecs::Entity entity;
    // Null when the player query does not match `entity`. Such a view is kept like any other, so a
    // run of targets with the same missing player costs one lookup.
    const player::AnimationPlayer* player = nullptr;
    const graph::AnimationGraph* graph = nullptr;
    // Null whenever `graph` is null too, since the lookup ends there; testing this pointer alone
    // therefore covers both.
    const graph::ThreadedAnimationGraph* threaded = nullptr;
  };

  explicit BatchScratch(AnimationEvaluationStates& states) noexcept : states_(&states) {}

  // The outer dereference of the result opens the borrow, the inner one the optional. A batch
  // whose targets all lack a player or a threaded graph never gets here and borrows nothing.
  AnimationEvaluationState& state() {
    if (!borrow_) borrow_.emplace(states_->borrow_local_mut());
    return **borrow_;
  }

  // Nothing writes players, graphs or threaded graphs while the system runs, so one lookup per
  // player entity and batch answers for all its targets.
  template <class Lookup>
  const PlayerView& player(kelvra_ecs::Entity entity, Lookup&& lookup) {
    // Only the latest entity is remembered: targets with players A, A, B, A cause three lookups.
    // The returned reference is overwritten by the next lookup, so it must not be held across
    // targets.
    if (!player_ || player_->entity != entity) player_ = lookup(entity);
    return *player_;
  }

 private:
  AnimationEvaluationStates* states_;
  std::optional<AnimationEvaluationStates::Borrow> borrow_;
  std::optional<PlayerView> player_;
};

// "None", or "Some(" and the name's debug form and ")".
std::string name_debug(const AnimationEntityMut& entity) {
  const kelvra_ecs::Name* name = entity.get<kelvra_ecs::Name>();
  if (name == nullptr) return "None";
  return "Some(" + kelvra_reflect::debug_string(name->as_str()) + ")";
}

// What every target of one frame shares.
struct Frame {
  kelvra_ecs::ParallelCommands commands;
  const kelvra_asset::Assets<AnimationClip>& clips;
  const kelvra_asset::Assets<graph::AnimationGraph>& graphs;
  const graph::ThreadedAnimationGraphs& threaded_graphs;
  const AnimationPlayerQuery& players;
};

// Fires the clip's events for the target that the animation passed in its latest step, in the
// order it passed them. The thread's command queue is touched only when there is one to fire.
void fire_node_events(const Frame& frame, kelvra_ecs::Entity entity, const AnimationTarget& target,
                      const AnimationClip& clip, const player::ActiveAnimation& active) {
  const std::optional<TriggeredEvents> triggered =
      TriggeredEvents::from_animation(AnimationEventTarget::node(target.id), clip, active);
  if (!triggered || triggered->is_empty()) return;
  // One scope serves all events of this clip. The runs in `triggered` point into the clip's own
  // list, which stays unchanged while they are read here.
  frame.commands.command_scope([&](kelvra_ecs::Commands& commands) {
    triggered->for_each([&](const TimedAnimationEvent& event) {
      // Handlers receive the animation's own weight, not the product with the graph node's weight
      // that the curves are applied with.
      event.event.event_fn(commands, entity, event.time, active.weight);
    });
  });
}

// Applies one clip to one target. The order of the checks decides what still happens: an inactive,
// zero-weight or masked animation fires no node events and adds no samples, whereas a paused one
// skips its events but still contributes its pose at the current seek time.
void evaluate_clip_node(const Frame& frame, AnimationEvaluationState& state, kelvra_ecs::Entity entity,
                        const AnimationTarget& target, const player::AnimationPlayer& player,
                        const graph::ThreadedAnimationGraph& threaded, std::uint64_t target_mask,
                        GraphNodeIndex node, const graph::AnimationGraphNode& graph_node,
                        const graph::AnimationNodeType::Clip& clip_handle) {
  const player::ActiveAnimation* active = player.animation(node);
  if (active == nullptr) return;
  // Either sign of zero.
  if (active->weight == 0.0f) return;
  // A node beyond the mask table counts as unmasked. One shared bit is enough to exclude the
  // target: node mask 0b0110 and target mask 0b0010 give 0b0010, so the clip is skipped.
  const std::uint64_t node_mask = node.index < threaded.computed_masks.size() ? threaded.computed_masks[node.index] : 0;
  if ((node_mask & target_mask) != 0) return;
  const AnimationClip* clip = frame.clips.get(clip_handle.id());
  if (clip == nullptr) return;

  if (!active->paused) fire_node_events(frame, entity, target, *clip, *active);

  const std::vector<VariableCurve>* curves = clip->curves_of_target(target.id);
  // This comes after the events on purpose: a clip may carry events for a target that it has no
  // curves for.
  if (curves == nullptr || curves->empty()) return;
  // The two weights multiply, so an animation at 0.5 under a node weight of 0.4 is applied with
  // 0.2.
  const float weight = active->weight * graph_node.weight;
  const float time = active->seek_time;
  for (const VariableCurve& curve : *curves) {
    AnimationCurveEvaluator& evaluator = state.evaluator_for(*curve);
    // The entry is tagged with `node`, by which a mix node later asks for it. A failing curve is
    // reported and the remaining curves of the clip are still applied.
    if (EvaluationResult result = curve->apply(evaluator, time, weight, node); !result) {
      platform::log::warn(LOG_TARGET, "Animation application failed: {}", result.error().debug_string());
    }
  }
}

// Folds the children of a blend or add node into the evaluators' blend registers, one child at a
// time, then pushes the registers back as entries of `node` itself, so that a parent can treat
// this node like a clip. A child that fails is logged; the other children and the final push still
// run.
void evaluate_mix_node(AnimationEvaluationState& state, const graph::ThreadedAnimationGraph& threaded,
                       GraphNodeIndex node, const graph::AnimationGraphNode& graph_node, bool additive) {
  // Nothing was applied for this target yet: every call below would visit no evaluator.
  if (state.current_evaluators.empty()) return;
  if (node.index < threaded.sorted_edge_ranges.size()) {
    const graph::ThreadedAnimationGraph::EdgeRange range = threaded.sorted_edge_ranges[node.index];
    // The second bound keeps a range that reaches past the edge list from reading outside it.
    for (std::uint32_t position = range.start; position < range.end && position < threaded.sorted_edges.size();
         ++position) {
      const GraphNodeIndex child = threaded.sorted_edges[position];
      // The children's order matters here, as each call works on what the previous ones left in
      // the register.
      const EvaluationResult result = additive ? state.add_all(child) : state.blend_all(child);
      if (!result) platform::log::warn(LOG_TARGET, "Failed to blend animation: {}", result.error().debug_string());
    }
  }
  if (EvaluationResult result = state.push_blend_register_all(graph_node.weight, node); !result) {
    platform::log::warn(LOG_TARGET, "Animation blending failed: {}", result.error().debug_string());
  }
}

BatchScratch::PlayerView look_up_player(const Frame& frame, kelvra_ecs::Entity entity) {
  BatchScratch::PlayerView view{entity};
  const auto found = frame.players.get_unchecked(entity);
  if (!found) return view;
  const auto& [player, graph_handle] = *found;
  view.player = &player;
  // The view keeps plain pointers into the query and the asset storage. They hold for the batch
  // only because nothing modifies these while the system runs.
  view.graph = frame.graphs.get(graph_handle.handle.id());
  if (view.graph == nullptr) return view;
  const auto threaded = frame.threaded_graphs.graphs.find(graph_handle.handle.id());
  if (threaded != frame.threaded_graphs.graphs.end()) view.threaded = &threaded->second;
  return view;
}

void animate_target(const Frame& frame, BatchScratch& scratch, kelvra_ecs::Entity entity,
                    const AnimationTarget& target, AnimationEntityMut& entity_mut) {
  const BatchScratch::PlayerView& view =
      scratch.player(target.player, [&frame](kelvra_ecs::Entity player) { return look_up_player(frame, player); });
  if (view.player == nullptr) {
    // Checked first so that the name's debug string is not built for each such target when tracing
    // is off.
    if (platform::log::enabled(platform::log::Level::Trace, LOG_TARGET)) {
      platform::log::trace(LOG_TARGET,
                           "Either an animation player {} or a graph was missing for the target entity {} ({}); no "
                           "animations will play this frame",
                           target.player, entity, name_debug(entity_mut));
    }
    return;
  }
  // A graph not loaded or not threaded yet: nothing to evaluate, and nothing to report.
  if (view.threaded == nullptr) return;
  const graph::AnimationGraph* graph = view.graph;
  const graph::ThreadedAnimationGraph& threaded = *view.threaded;
  const player::AnimationPlayer& player = *view.player;

  const std::uint64_t target_mask = graph->target_mask_groups(target.id);
  // From here on there is no early return, so `commit_all` is reached and the evaluator list is
  // empty again when the next target starts.
  AnimationEvaluationState& state = scratch.state();
  const std::size_t node_count = graph->node_count();
  // The walk relies on children coming before their parents: a mix node consumes entries that must
  // already be on the stacks.
  for (const GraphNodeIndex node : threaded.threaded_graph) {
    // The threaded list and the graph are held separately, so an index is checked against the
    // graph before the result of `get` is dereferenced.
    if (node.index >= node_count) continue;
    const graph::AnimationGraphNode& graph_node = *graph->get(node);
    if (const graph::AnimationNodeType::Clip* clip = graph_node.node_type.clip()) {
      evaluate_clip_node(frame, state, entity, target, player, threaded, target_mask, node, graph_node, *clip);
    } else {
      evaluate_mix_node(state, threaded, node, graph_node, graph_node.node_type.is_add());
    }
  }

  if (EvaluationResult result = state.commit_all(entity_mut); !result) {
    platform::log::warn(LOG_TARGET, "Animation application failed: {}", result.error().debug_string());
  }
}

}  // namespace

// Finds or creates the evaluator for the curve's key and lists it as in use for the current
// target. Curves with equal keys share one evaluator, which is what lets different clips blend:
// all morph-weight curves, for example, meet in a single `WeightsCurveEvaluator`. The cache owns
// the evaluator, so the reference outlives the target.
AnimationCurveEvaluator& AnimationEvaluationState::evaluator_for(const AnimationCurve& curve) {
  const animation_curves::EvaluatorKey key = curve.evaluator_id();
  if (const HashedFieldKey* field = key.field()) {
    auto& cache = evaluators.component_property_curve_evaluators;
    auto found = cache.find(*field);
    if (found == cache.end()) found = cache.emplace(*field, curve.create_evaluator()).first;
    current_evaluators.component_properties.insert(*field, *found->second);
    return *found->second;
  }
  // A key that is not a field must hold a type; the dereference depends on it.
  const kelvra_reflect::TypeId type = *key.type();
  auto& cache = evaluators.type_id_curve_evaluators;
  auto found = cache.find(type);
  if (found == cache.end()) found = cache.emplace(type, curve.create_evaluator()).first;
  current_evaluators.type_ids.insert(type, *found->second);
  return *found->second;
}

EvaluationResult AnimationEvaluationState::blend_all(GraphNodeIndex graph_node) {
  return for_each_current(current_evaluators,
                          [graph_node](AnimationCurveEvaluator& evaluator) { return evaluator.blend(graph_node); });
}

EvaluationResult AnimationEvaluationState::add_all(GraphNodeIndex graph_node) {
  return for_each_current(current_evaluators,
                          [graph_node](AnimationCurveEvaluator& evaluator) { return evaluator.add(graph_node); });
}

EvaluationResult AnimationEvaluationState::push_blend_register_all(float weight, GraphNodeIndex graph_node) {
  return for_each_current(current_evaluators, [weight, graph_node](AnimationCurveEvaluator& evaluator) {
    return evaluator.push_blend_register(weight, graph_node);
  });
}

// Writes the listed evaluators to the entity, the typed ones only if all component properties
// succeeded. Values written before a failure stay on the entity; there is no rollback.
EvaluationResult AnimationEvaluationState::commit_all(AnimationEntityMut& entity) {
  EvaluationResult result = commit_part(current_evaluators.component_properties, entity);
  if (result) result = commit_part(current_evaluators.type_ids, entity);
  if (!result) {
    // The evaluators after the failing one were not committed and still hold this target's
    // elements (the failing one too); drop them all, the committed ones being empty already.
    reset_part(current_evaluators.component_properties);
    reset_part(current_evaluators.type_ids);
  }
  // Only the list of evaluators in use is emptied. The cached evaluators remain, so the next
  // target with the same keys creates none.
  current_evaluators.clear();
  return result;
}

void animate_targets_on(const kelvra_tasks::TaskPool& pool, kelvra_ecs::ParallelCommands parallel_commands,
                        const kelvra_asset::Assets<AnimationClip>& clips,
                        const kelvra_asset::Assets<graph::AnimationGraph>& graphs,
                        const graph::ThreadedAnimationGraphs& threaded_animation_graphs,
                        const AnimationPlayerQuery& players, AnimationTargetQuery targets,
                        AnimationEvaluationStates& evaluation_states) {
  const Frame frame{parallel_commands, clips, graphs, threaded_animation_graphs, players};
  // The first callback makes one scratch per batch. The second captures `frame`, a local, by
  // reference, so the batches have to be finished when this call returns.
  targets.par_iter().with_pool(pool).for_each_init(
      [&evaluation_states] { return BatchScratch(evaluation_states); },
      [&frame](BatchScratch& scratch, kelvra_ecs::Entity entity, const AnimationTarget& target,
               AnimationEntityMut entity_mut) { animate_target(frame, scratch, entity, target, entity_mut); });
}

void animate_targets(kelvra_ecs::ParallelCommands parallel_commands,
                     kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clips,
                     kelvra_ecs::Res<kelvra_asset::Assets<graph::AnimationGraph>> graphs,
                     kelvra_ecs::Res<graph::ThreadedAnimationGraphs> threaded_animation_graphs,
                     AnimationPlayerQuery players, AnimationTargetQuery targets,
                     kelvra_ecs::Local<AnimationEvaluationStates> evaluation_states) {
  const kelvra_tasks::TaskPool& pool =
      kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  // The evaluation states are local to the system and survive between its runs, and the cached
  // evaluators with them.
  animate_targets_on(pool, parallel_commands, *clips, *graphs, *threaded_animation_graphs, players,
                     std::move(targets), *evaluation_states);
}

}  // namespace kelvra_animation
