/*
 * Carries movement through the hierarchy in two directions. Marking walks up from each moved
 * entity and stamps markers; propagation then starts at stamped roots and walks down, composing
 * each child with its parent's finished world transform. The downward work spreads in stages: a
 * parallel pass over the roots fills per-thread outboxes, these are cut into batches on a shared
 * channel, and workers take batches, descend and send back what they leave aside. A parent is
 * queued only after its own transform is computed. Entities with neither parent nor children
 * bypass all this and are converted directly.
 */
#include "kelvra_transform/systems.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_tasks/usages.hpp>

#include <fmt/format.h>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelvra_transform::systems {

namespace {

// Lets a sibling hardware thread run while this one waits for a lock.
inline void spin_hint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

[[noreturn]] void panic_wrong_parent(Entity listed_by, Entity named) {
  platform::base::panic(fmt::format(
      "assertion `left == right` failed: a child's ChildOf must name the parent whose Children lists it (a "
      "malformed hierarchy, or a cycle)\n  left: {}\n right: {}",
      listed_by, named));
}

[[noreturn]] void panic_queued_entity(Entity entity, std::string_view why) {
  platform::base::panic(fmt::format("transform propagation queued {}, which {}", entity, why));
}

}  // namespace

namespace parallel {

void BatchChannel::send(Batch batch) {
  const std::lock_guard lock(mutex_);
  batches_.push_back(std::move(batch));
}

std::optional<Batch> BatchChannel::try_recv() {
  const std::lock_guard lock(mutex_);
  if (batches_.empty()) return std::nullopt;
  std::optional<Batch> batch(std::move(batches_.front()));
  batches_.pop_front();
  return batch;
}

bool BatchSender::send(Batch batch) const {
  if (channel_ == nullptr) return false;
  channel_->send(std::move(batch));
  return true;
}

namespace {

std::shared_ptr<BatchReceiver> make_receiver(std::shared_ptr<BatchChannel> channel) {
  auto receiver = std::make_shared<BatchReceiver>();
  receiver->channel = std::move(channel);
  return receiver;
}

}  // namespace

WorkQueue::WorkQueue() : WorkQueue(std::make_shared<BatchChannel>()) {}

// An atomic cannot be moved, so its count is copied by value; the source queue is idle, so a
// relaxed load is enough.
WorkQueue::WorkQueue(WorkQueue&& other) noexcept
    : active_workers(other.active_workers.load(std::memory_order_relaxed)),
      batch_sender(std::move(other.batch_sender)),
      batch_receiver(std::move(other.batch_receiver)),
      outboxes(std::move(other.outboxes)) {}

WorkQueue::WorkQueue(std::shared_ptr<BatchChannel> channel)
    : batch_sender(channel), batch_receiver(make_receiver(channel)) {}

void flush_outbox(const BatchSender& sender, std::vector<Entity>& outbox) {
  // An outbox of 1100 parents goes out as chunks of 512, 512 and 76; an empty one sends nothing.
  for (std::size_t begin = 0; begin < outbox.size(); begin += WORK_CHUNK_LEN) {
    const std::size_t end = std::min(outbox.size(), begin + WORK_CHUNK_LEN);
    // A lost send drops only that chunk; it cannot happen while the queue lives.
    (void)sender.send(Batch(outbox.begin() + static_cast<std::ptrdiff_t>(begin),
                            outbox.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  outbox.clear();
}

void flush_all_outboxes(WorkQueue& queue) {
  queue.outboxes.for_each(
      [&queue](std::vector<Entity>& outbox) { flush_outbox(queue.batch_sender, outbox); });
}

void propagate_descendants_unchecked(Entity parent, const Mut<GlobalTransform>& parent_transform,
                                     const Children& children, const NodeQuery& nodes,
                                     std::vector<Entity>& outbox, WorkQueue& queue, std::size_t max_depth) {
  // The parent of the level being handled; further down, the last child
  // with children of the level above.
  Entity current = parent;
  const GlobalTransform* current_transform = &parent_transform.get();
  // The flag is relative to the system's last run, so a change stored by the root pass still shows
  // when a worker picks the parent up later in the same run.
  bool current_changed = parent_transform.is_changed();
  const Children* current_children = &children;

  for (std::size_t depth = 1;; ++depth) {
    struct LastChild {
      Entity entity;
      const GlobalTransform* transform;
      bool changed;
      const Children* children;
    };
    std::optional<LastChild> last;
    nodes.for_each_many(
        current_children->sources(),
        [&](Entity child, Ref<Transform> transform, Mut<GlobalTransform> global,
            Ref<TransformTreeChanged> tree, const Children* grandchildren, const ChildOf& child_of) {
          // A changed parent forces all its children to be recomputed; otherwise only stamped ones
          // go on. Returning before the outbox push is what drops the whole subtree.
          if (!tree.is_changed() && !current_changed) return;
          // Concurrent descents stay on disjoint subtrees only if each child has one parent; a
          // child listed by two could be written by two threads.
          if (child_of.parent() != current) panic_wrong_parent(current, child_of.parent());
          const GlobalTransform candidate = *current_transform * transform.get();
          // Storing only a difference keeps the change flag down, so unstamped grandchildren below
          // a parent that came out the same are skipped. A NaN result never compares equal and is
          // stored whenever it is recomputed.
          if (candidate != global.get()) global.get_mut() = candidate;
          if (grandchildren == nullptr) return;
          outbox.push_back(child);
          last = LastChild{child, &global.get(), global.is_changed(), grandchildren};
        });
    // The return must come before the pop: at the depth limit the last child has to stay in the
    // outbox, or its subtree would be lost. With a limit of 1, the root pass leaves it to the
    // workers.
    if (depth >= max_depth || !last) return;
    // The last child is followed here rather than shared.
    outbox.pop_back();
    current = last->entity;
    current_transform = last->transform;
    current_changed = last->changed;
    current_children = last->children;
    if (outbox.size() >= WORK_CHUNK_LEN) flush_outbox(queue.batch_sender, outbox);
  }
}

void transform_worker(WorkQueue& queue, const NodeQuery& nodes) {
  auto outbox = queue.outboxes.borrow_local_mut();
  BatchReceiver& receiver = *queue.batch_receiver;
  for (;;) {
    std::unique_lock lock(receiver.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
      spin_hint();
      continue;
    }
    std::optional<Batch> take = receiver.channel->try_recv();
    if (!take) {
      // Nothing queued: done once no other worker can still produce work.
      if (queue.active_workers.load(std::memory_order_relaxed) == 0) return;
      continue;
    }
    if (take->empty()) continue;
    while (take->size() < MIN_WORKER_TAKE) {
      std::optional<Batch> more = receiver.channel->try_recv();
      if (!more) break;
      take->insert(take->end(), more->begin(), more->end());
    }
    // Counted before the lock is released; otherwise another worker could find the channel empty
    // and the count at zero, and leave while this batch can still yield work.
    queue.active_workers.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();

    for (const Entity parent : *take) {
      // The parent's own world transform is finished and only read here; the writes go to its
      // descendants, which no other queued parent may share.
      auto item = nodes.get_unchecked(parent);
      if (!item) panic_queued_entity(parent, "no longer matches the node query");
      auto& [entity, transform, global, tree, children, child_of] = *item;
      if (children == nullptr) panic_queued_entity(parent, "has no Children");
      propagate_descendants_unchecked(entity, global, *children, nodes, *outbox, queue, WORKER_DEPTH_LIMIT);
    }
    // Leftovers go out before the count drops, so idle workers keep waiting while this batch may
    // still add work. This worker then loops and can take them itself.
    flush_outbox(queue.batch_sender, *outbox);
    queue.active_workers.fetch_sub(1, std::memory_order_relaxed);
  }
}

void propagate_parent_transforms_in(const kelvra_tasks::TaskPool& pool, WorkQueue& queue, RootQuery& roots,
                                    const NodeQuery& nodes) {
  // Roots and their direct children; grandparents wait in the outboxes.
  roots.par_iter().with_pool(pool).for_each_init(
      [&queue] { return queue.outboxes.borrow_local_mut(); },
      [&](auto& outbox, Entity root, Ref<Transform> transform, Mut<GlobalTransform> global,
          const Children& children) {
        // Written without comparing, so the root counts as changed and all its direct children are
        // recomputed.
        global.get_mut() = GlobalTransform::from(transform.get());
        propagate_descendants_unchecked(root, global, children, nodes, *outbox, queue, ROOT_DEPTH_LIMIT);
      });
  flush_all_outboxes(queue);

  // Starts no worker when the root pass queued nothing.
  {
    BatchReceiver& receiver = *queue.batch_receiver;
    std::unique_lock lock(receiver.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      std::optional<Batch> probe = receiver.channel->try_recv();
      if (!probe) return;
      (void)queue.batch_sender.send(std::move(*probe));
    }
  }

  pool.scope<void>([&](const kelvra_tasks::Scope<void>& scope) {
    const std::size_t threads = pool.worker_count();
    // Starts at 1 because the calling thread works too: a count of 8 spawns 7 tasks, and a count
    // of 0 or 1 spawns none, leaving the caller to drain the queue alone.
    for (std::size_t i = 1; i < threads; ++i) {
      scope.spawn_on_pool([&queue, &nodes] { transform_worker(queue, nodes); });
    }
    transform_worker(queue, nodes);
  });
}

}  // namespace parallel

void mark_dirty_trees(DirtyStartQuery changed, kelvra_ecs::RemovedComponents<ChildOf> orphaned,
                      DirtyWalkQuery transforms) {
  // A walk goes on through markers inserted since the last run, so that a new
  // hierarchy is marked up to its root. It stops at a new marker that an
  // earlier walk of this run stamped, since that walk went on from there:
  // marking a new hierarchy then costs its size, not its depth for every
  // entity. A walk that comes back to a marker it stamped itself has met a
  // ChildOf cycle.
  kelvra_ecs::EntityHashSet stamped_new;
  std::vector<Entity> path;
  const auto walk = [&](Entity start) {
    path.clear();
    Entity current = start;
    for (;;) {
      auto item = transforms.get_unchecked(current);
      if (!item) return;
      auto& [child_of, marker] = *item;
      // Tested before is_changed because a freshly inserted marker counts as changed too; the
      // other order would end the walk at the first new entity and leave its ancestors unstamped.
      if (marker.is_added()) {
        if (!stamped_new.insert(current).second) {
          if (std::find(path.begin(), path.end(), current) != path.end()) {
            platform::log::warn(
                LOG_TARGET,
                "the ChildOf chain of entity {} runs into a cycle at {}; a hierarchy with a cycle "
                "has no root, and its transforms are not propagated",
                start, current);
          }
          return;
        }
      } else if (marker.is_changed()) {
        // The walk that stamped this older marker also went on to its ancestors. If G below C
        // below R moved, all three are stamped, and a moved sibling of G then stops at C. A cycle
        // of older markers ends here as well, without the warning.
        return;
      }
      marker.set_changed();
      if (child_of == nullptr) return;
      path.push_back(current);
      current = child_of->parent();
    }
  };
  changed.for_each(walk);
  for (const Entity entity : orphaned.read()) walk(entity);
}

void propagate_parent_transforms(kelvra_ecs::Local<parallel::WorkQueue> queue, RootQuery roots,
                                 NodeQuery nodes) {
  parallel::propagate_parent_transforms_in(kelvra_tasks::ComputeTaskPool::get(), *queue, roots, nodes);
}

void sync_simple_transforms_in(const kelvra_tasks::TaskPool& pool,
                               kelvra_ecs::ParamSet<SimpleChangedQuery, SimpleOrphanQuery>& simple,
                               kelvra_ecs::RemovedComponents<ChildOf>& orphaned) {
  simple.p0().par_iter().with_pool(pool).for_each(
      [](const Transform& transform, Mut<GlobalTransform> global) {
        global.get_mut() = GlobalTransform::from(transform);
      });
  SimpleOrphanQuery orphans = simple.p1();
  for (const Entity entity : orphaned.read()) {
    // The filters leave out entities that gained a new parent or have children, since propagation
    // handles those; despawned ones are not found either.
    auto item = orphans.get(entity);
    if (!item) continue;
    auto& [transform, global] = *item;
    // The first step already wrote these.
    if (transform.is_changed() || global.is_added()) continue;
    // What remains has an unchanged Transform but a stale world transform: local x = 5 under an
    // unrotated, unscaled parent at x = 10 gave 15, and now becomes 5.
    global.get_mut() = GlobalTransform::from(transform.get());
  }
}

void sync_simple_transforms(kelvra_ecs::ParamSet<SimpleChangedQuery, SimpleOrphanQuery> simple,
                            kelvra_ecs::RemovedComponents<ChildOf> orphaned) {
  sync_simple_transforms_in(kelvra_tasks::ComputeTaskPool::get(), simple, orphaned);
}

}  // namespace kelvra_transform::systems
