#pragma once

#include "kelvra_transform/global_transform.hpp"
#include "kelvra_transform/transform.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/system/param_set.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_tasks/parallel.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

// The systems that keep every GlobalTransform equal to the entity's Transform
// composed with its ancestors' world transforms, run in this order:
//
//   mark_dirty_trees             stamps the TransformTreeChanged marker of every
//                                moved entity and of each ancestor up to its root;
//   propagate_parent_transforms  recomputes the hierarchies from their stamped
//                                roots down, skipping untouched subtrees;
//   sync_simple_transforms       handles entities outside every hierarchy.
namespace kelvra_transform::systems {

using kelvra_ecs::Added;
using kelvra_ecs::Changed;
using kelvra_ecs::ChildOf;
using kelvra_ecs::Children;
using kelvra_ecs::Entity;
using kelvra_ecs::Mut;
using kelvra_ecs::Option;
using kelvra_ecs::Or;
using kelvra_ecs::Query;
using kelvra_ecs::Ref;
using kelvra_ecs::Without;

inline constexpr std::string_view LOG_TARGET = "kelvra_transform";

// The entities a marking walk starts from.
using DirtyStartQuery = Query<Entity, Or<Changed<Transform>, Changed<ChildOf>, Added<GlobalTransform>>>;
// The walk up: the parent link and the marker to stamp.
using DirtyWalkQuery = Query<std::tuple<Option<const ChildOf&>, Mut<TransformTreeChanged>>>;
// Entities outside every hierarchy whose world transform is out of date.
using SimpleChangedQuery =
    Query<std::tuple<const Transform&, Mut<GlobalTransform>>,
          std::tuple<Or<Changed<Transform>, Added<GlobalTransform>>, Without<ChildOf>, Without<Children>>>;
// Entities outside every hierarchy, fetched by entity once they lost their parent.
using SimpleOrphanQuery =
    Query<std::tuple<Ref<Transform>, Mut<GlobalTransform>>, std::tuple<Without<ChildOf>, Without<Children>>>;
// The roots of the hierarchies that changed.
using RootQuery = Query<std::tuple<Entity, Ref<Transform>, Mut<GlobalTransform>, const Children&>,
                        std::tuple<Without<ChildOf>, Changed<TransformTreeChanged>>>;
// Every node below a root.
using NodeQuery = Query<std::tuple<Entity, Ref<Transform>, Mut<GlobalTransform>, Ref<TransformTreeChanged>,
                                   Option<const Children&>, const ChildOf&>>;

namespace parallel {

// The most entities in one sent batch, and the outbox length at which a
// descent hands its outbox to the other workers.
inline constexpr std::size_t WORK_CHUNK_LEN = 512;
// A worker keeps taking batches while it holds fewer entities than this.
inline constexpr std::size_t MIN_WORKER_TAKE = 256;
// Levels the root pass descends below each root.
inline constexpr std::size_t ROOT_DEPTH_LIMIT = 1;
// Levels a worker descends from one taken parent; what lies deeper stays queued.
inline constexpr std::size_t WORKER_DEPTH_LIMIT = 10'000;

// Parents whose children are still to be propagated.
using Batch = std::vector<Entity>;

// An unbounded first-in, first-out channel of batches, for any number of
// senders and receivers.
class BatchChannel {
 public:
  void send(Batch batch);
  // The oldest batch, or nothing when the channel is empty. Never waits.
  [[nodiscard]] std::optional<Batch> try_recv();

 private:
  std::mutex mutex_;
  std::deque<Batch> batches_;
};

// The sending end; cheap to share.
class BatchSender {
 public:
  explicit BatchSender(std::shared_ptr<BatchChannel> channel) noexcept : channel_(std::move(channel)) {}
  // False (and the batch dropped) only when the channel is gone.
  bool send(Batch batch) const;

 private:
  std::shared_ptr<BatchChannel> channel_;
};

// The receiving end, only ever used while its mutex is held.
struct BatchReceiver {
  std::mutex mutex;
  std::shared_ptr<BatchChannel> channel;
};

// The state of one propagate_parent_transforms system, idle between runs:
// the channel empty, no worker active, every outbox empty.
struct WorkQueue {
  WorkQueue();
  // A queue over `channel`: its sender and its receiver.
  explicit WorkQueue(std::shared_ptr<BatchChannel> channel);
  // Only an idle queue is moved (when its system is set up).
  WorkQueue(WorkQueue&& other) noexcept;
  WorkQueue& operator=(WorkQueue&&) = delete;

  // Workers that currently hold a taken batch.
  std::atomic<std::int32_t> active_workers{0};
  BatchSender batch_sender;
  std::shared_ptr<BatchReceiver> batch_receiver;
  // Each thread's outbox of parents still to be processed.
  kelvra_tasks::Parallel<std::vector<Entity>> outboxes;
};

// Recomputes the children of `parent` from its world transform, then goes
// on down the chain of last children that have children, up to `max_depth`
// levels. A child is skipped with its subtree when neither its marker nor
// its parent's world transform changed; a child's world transform is stored
// (and marked changed) only when it differs. Children that have children of
// their own are appended to `outbox`, which is flushed whenever it reaches
// WORK_CHUNK_LEN entries. Concurrent calls must be given disjoint subtrees.
void propagate_descendants_unchecked(Entity parent, const Mut<GlobalTransform>& parent_transform,
                                     const Children& children, const NodeQuery& nodes,
                                     std::vector<Entity>& outbox, WorkQueue& queue, std::size_t max_depth);

// Takes batches off the queue and propagates below every parent they list,
// until the queue is empty and no other worker holds work.
void transform_worker(WorkQueue& queue, const NodeQuery& nodes);

// Sends the outbox in chunks of at most WORK_CHUNK_LEN entities, in order,
// and empties it (keeping its capacity).
void flush_outbox(const BatchSender& sender, std::vector<Entity>& outbox);
// flush_outbox for every thread's outbox.
void flush_all_outboxes(WorkQueue& queue);

// The body of propagate_parent_transforms on a given pool.
void propagate_parent_transforms_in(const kelvra_tasks::TaskPool& pool, WorkQueue& queue, RootQuery& roots,
                                    const NodeQuery& nodes);

}  // namespace parallel

// Stamps the marker of every entity whose Transform or ChildOf changed, whose
// GlobalTransform was added or that lost its ChildOf, and of each ancestor,
// stopping at a marker this run already stamped. A ChildOf cycle of markers
// all inserted since the last run ends the walk with a warning.
void mark_dirty_trees(DirtyStartQuery changed, kelvra_ecs::RemovedComponents<ChildOf> orphaned,
                      DirtyWalkQuery transforms);

// Recomputes the world transforms of every hierarchy whose root is stamped:
// the roots and their children in parallel batches, then the rest through
// the shared work queue on the compute task pool.
void propagate_parent_transforms(kelvra_ecs::Local<parallel::WorkQueue> queue, RootQuery roots,
                                 NodeQuery nodes);

// Sets the world transform of every entity outside every hierarchy whose
// Transform changed, whose GlobalTransform is new, or that just lost its parent.
void sync_simple_transforms(kelvra_ecs::ParamSet<SimpleChangedQuery, SimpleOrphanQuery> simple,
                            kelvra_ecs::RemovedComponents<ChildOf> orphaned);
// The body of sync_simple_transforms on a given pool.
void sync_simple_transforms_in(const kelvra_tasks::TaskPool& pool,
                               kelvra_ecs::ParamSet<SimpleChangedQuery, SimpleOrphanQuery>& simple,
                               kelvra_ecs::RemovedComponents<ChildOf>& orphaned);

}  // namespace kelvra_transform::systems
