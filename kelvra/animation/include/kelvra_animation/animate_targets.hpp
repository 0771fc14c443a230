#pragma once

// Per-target evaluation of the animation graphs: `animate_targets` walks, for every entity with an
// `AnimationTarget`, its player's threaded graph, samples the curves each playing clip holds for the
// target's id, folds the samples through the blend and add nodes on the evaluators of the running
// thread and commits the results into the target's components. Clip events addressed to the target
// (node events) are queued on the way, in the running thread's command queue.
//
// Each worker thread keeps one `AnimationEvaluationState` for the life of the system: the evaluator
// cache (created on first use per evaluator id, never shrinking) and the set of evaluators the
// current target has touched. Targets, not players, are spread over the pool, so one player with
// many bones keeps many threads busy.
//
// After a failed `commit_all` both parts of the touched set are emptied and every touched
// evaluator is reset: the elements that the uncommitted evaluators still held would otherwise stay
// on their stacks beneath the elements of the targets evaluated next, growing every frame.

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/animation_curves.hpp"
#include "kelvra_animation/animation_target.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/entity/entity_mut_except.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/parallel_commands.hpp>
#include <kelvra_reflect/type/type_id.hpp>
#include <kelvra_tasks/parallel.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/pass_hash.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace kelvra_tasks {
class TaskPool;
}  // namespace kelvra_tasks

namespace kelvra_animation {

using animation_curves::AnimationCurve;
using animation_curves::AnimationCurveEvaluator;
using animation_curves::AnimationEntityMut;
using animation_curves::AnimationEvaluationError;
using animation_curves::EvaluationResult;
using animation_curves::HashedFieldKey;

// The evaluator cache of one thread: evaluators of component fields keyed by the pre-hashed field
// key (its stored hash used as it is), the others by type id (its own bits as the hash).
struct AnimationCurveEvaluators {
  platform::base::HashMap<HashedFieldKey, std::unique_ptr<AnimationCurveEvaluator>, platform::base::PassHash>
      component_property_curve_evaluators;
  platform::base::HashMap<kelvra_reflect::TypeId, std::unique_ptr<AnimationCurveEvaluator>, platform::base::NoOpHash>
      type_id_curve_evaluators;
};

// One part of `CurrentEvaluators`: a set of evaluator ids in the order they were first added, each
// with the cached evaluator it names (the cache owns it; its address never moves). A target touches
// a handful of evaluators, so membership is a scan over the stored hashes while the set is small
// and a hash index beyond that.
template <class Key, class Hash>
class CurrentEvaluatorSet {
 public:
  struct Entry {
    Key key;
    AnimationCurveEvaluator* evaluator;
  };

  // Adds `key` with its evaluator unless the set holds it already.
  void insert(const Key& key, AnimationCurveEvaluator& evaluator) {
    if (entries_.size() < SCAN_LIMIT) {
      const std::size_t hash = Hash{}(key);
      for (const Entry& entry : entries_) {
        if (Hash{}(entry.key) == hash && entry.key == key) return;
      }
    } else {
      if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
      }
      if (!index_.emplace(key, entries_.size()).second) return;
    }
    entries_.push_back(Entry{key, &evaluator});
  }

  [[nodiscard]] bool contains(const Key& key) const {
    for (const Entry& entry : entries_) {
      if (entry.key == key) return true;
    }
    return false;
  }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  // Keeps the storage for the next target.
  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.end(); }

 private:
  static constexpr std::size_t SCAN_LIMIT = 16;

  std::vector<Entry> entries_;
  platform::base::HashMap<Key, std::size_t, Hash> index_;
};

// The evaluators the target being evaluated has touched: component-field ids and type ids.
struct CurrentEvaluators {
  CurrentEvaluatorSet<HashedFieldKey, platform::base::PassHash> component_properties;
  CurrentEvaluatorSet<kelvra_reflect::TypeId, platform::base::NoOpHash> type_ids;

  [[nodiscard]] bool empty() const noexcept { return component_properties.empty() && type_ids.empty(); }
  void clear() noexcept {
    component_properties.clear();
    type_ids.clear();
  }
};

// The working state of one thread: its evaluator cache and the evaluators of the current target.
// Every id in `current_evaluators` has an evaluator in `evaluators`.
struct AnimationEvaluationState {
  AnimationCurveEvaluators evaluators;
  CurrentEvaluators current_evaluators;

  // The cached evaluator of the curve's id, made by the curve on a miss; the id joins the current
  // set.
  AnimationCurveEvaluator& evaluator_for(const AnimationCurve& curve);

  // Each calls its operation on every evaluator of the current set, component-field part first,
  // and stops at the first error, which it returns; the set stays as it is.
  EvaluationResult blend_all(GraphNodeIndex graph_node);
  EvaluationResult add_all(GraphNodeIndex graph_node);
  EvaluationResult push_blend_register_all(float weight, GraphNodeIndex graph_node);

  // Commits every evaluator of the current set into the entity: the component-field part, then
  // (when all of those succeeded) the type part, stopping at the first error. The set is emptied
  // either way. After an error every evaluator of the set is also reset, so that the elements the
  // uncommitted ones held do not stay behind for later targets.
  EvaluationResult commit_all(AnimationEntityMut& entity);
};

using AnimationEvaluationStates = kelvra_tasks::Parallel<AnimationEvaluationState>;

// The players, read for every target that names them.
using AnimationPlayerQuery =
    kelvra_ecs::Query<std::tuple<const player::AnimationPlayer&, const graph::AnimationGraphHandle&>>;
// Every target with write access to its components but the three animation ones.
using AnimationTargetQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const AnimationTarget&, AnimationEntityMut>>;

// Evaluates every target's graph into the target, in parallel over the compute task pool (on the
// calling thread when the pool has fewer than two threads). A target whose player entity is missing
// or lacks a player or graph handle is logged at trace level; one whose graph is not loaded or not
// threaded yet is passed over silently. Curve, blend and commit failures are logged as warnings and
// evaluation goes on.
void animate_targets(kelvra_ecs::ParallelCommands parallel_commands,
                     kelvra_ecs::Res<kelvra_asset::Assets<AnimationClip>> clips,
                     kelvra_ecs::Res<kelvra_asset::Assets<graph::AnimationGraph>> graphs,
                     kelvra_ecs::Res<graph::ThreadedAnimationGraphs> threaded_animation_graphs,
                     AnimationPlayerQuery players, AnimationTargetQuery targets,
                     kelvra_ecs::Local<AnimationEvaluationStates> evaluation_states);

// `animate_targets` with its batches on `pool` in place of the compute task pool, for a system
// that has a pool of its own (and for measuring one pool size against another).
void animate_targets_on(const kelvra_tasks::TaskPool& pool, kelvra_ecs::ParallelCommands parallel_commands,
                        const kelvra_asset::Assets<AnimationClip>& clips,
                        const kelvra_asset::Assets<graph::AnimationGraph>& graphs,
                        const graph::ThreadedAnimationGraphs& threaded_animation_graphs,
                        const AnimationPlayerQuery& players, AnimationTargetQuery targets,
                        AnimationEvaluationStates& evaluation_states);

}  // namespace kelvra_animation
