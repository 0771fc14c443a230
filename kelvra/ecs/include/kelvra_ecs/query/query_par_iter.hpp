#pragma once

#include "kelvra_ecs/query/query.hpp"

#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// Parallel iteration of a query: its matched storages cut into batches, each
// batch one task of a task pool inside one scope.
namespace kelvra_ecs {

// The most storages one grouped batch lists.
inline constexpr std::size_t PAR_ITER_MAX_GROUP = 128;

// One task of a parallel iteration.
struct ParIterBatch {
  enum class Kind : std::uint8_t {
    Rows,      // rows [begin, end) of the storage at matched position `storage`
    Storages,  // the whole storages whose positions are grouped[begin, end) of the plan
  };

  [[nodiscard]] static constexpr ParIterBatch rows(std::uint32_t storage, std::uint32_t begin,
                                                   std::uint32_t end) noexcept {
    return ParIterBatch{Kind::Rows, storage, begin, end};
  }
  [[nodiscard]] static constexpr ParIterBatch storages(std::uint32_t begin, std::uint32_t end) noexcept {
    return ParIterBatch{Kind::Storages, 0, begin, end};
  }

  friend bool operator==(const ParIterBatch&, const ParIterBatch&) = default;

  Kind kind = Kind::Rows;
  std::uint32_t storage = 0;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// How one parallel iteration is cut into tasks.
struct ParIterPlan {
  // The positions (in the matched list) of a Storages batch, in list order.
  [[nodiscard]] std::span<const std::uint32_t> group(const ParIterBatch& batch) const noexcept {
    return std::span<const std::uint32_t>(grouped).subspan(batch.begin, batch.end - batch.begin);
  }

  // Fewer than two threads: iterate on the calling thread; no task is made.
  bool sequential = false;
  // The entities a task should cover; at least 1 unless sequential.
  std::uint32_t batch_size = 0;
  // The tasks in spawn order.
  std::vector<ParIterBatch> batches;
  // The positions of the grouped storages, group after group.
  std::vector<std::uint32_t> grouped;
};

// Cuts storages with the given entity counts (in matched order) into tasks
// for a pool of `threads` threads. The batch size b is the largest count
// divided by the thread count, rounded up, and at least 1. A storage of b
// entities or more becomes ceil(count / b) row ranges of at most b rows;
// smaller storages are gathered into groups that are closed once they hold b
// entities or PAR_ITER_MAX_GROUP storages, and the last open group comes
// after everything else. Empty storages make no task.
[[nodiscard]] ParIterPlan plan_par_iter(std::span<const std::uint32_t> counts, std::size_t threads);

// The work a task should carry at the least: about what waking a sleeping
// worker costs the burst (a system call for the spawner and the worker's
// wake-up latency). Fewer, larger tasks would not finish sooner.
inline constexpr std::uint64_t PAR_ITER_TASK_NANOS = 25'000;

// The threads worth planning for among a pool's `threads`: all of them while
// the cost per entity is unknown (0), else as many as the measured work of
// `entities` entities fills with tasks of PAR_ITER_TASK_NANOS, no more than
// the `cpus` the process may run on (more threads than CPUs only wait for one
// another), and at least 1. At 1 the iteration runs on the calling thread.
[[nodiscard]] std::size_t par_iter_threads(std::uint64_t entities, std::uint32_t picos_per_entity,
                                           std::size_t threads, std::size_t cpus) noexcept;

// A monotonic clock in nanoseconds, for measuring the work of an iteration.
[[nodiscard]] std::uint64_t par_iter_clock() noexcept;

namespace query_detail {

// Binds a task's value as the first argument of the user's function.
template <class Fn, class Value>
struct WithValue {
  Fn& fn;
  Value& value;

  template <class... Args>
  requires std::invocable<Fn&, Value&, Args...>
  void operator()(Args&&... args) const { fn(value, std::forward<Args>(args)...); }
};

}  // namespace query_detail

// The items of one query, visited in parallel batches: every matched item
// exactly once, with the same row filters as a sequential iteration, in no
// fixed order across batches. The functions are called concurrently from the
// pool's threads; each batch calls them from one thread. A panic in a batch
// reaches the caller once every batch has finished or been cancelled.
//
// As many tasks as planned threads claim the batches in plan order; the
// calling thread, which runs the scope's tasks while it waits, is one of
// them, so a batch whose worker is still waking up does not wait for it.
//
// With a pool of at most one thread the items are visited on the calling
// thread, exactly as Query::for_each does. Each iteration measures the work
// it did per matched entity in the query state; later iterations plan for
// only as many threads as that work fills with tasks worth a worker's
// wake-up (par_iter_threads), and one that fills a single task runs on the
// calling thread as above. The first iteration of a state plans for the
// whole pool.
template <QueryData D, QueryFilter F>
class QueryParIter {
 public:
  explicit QueryParIter(const Query<D, F>& query) noexcept : query_(query) {}

  // Runs the batches on `pool` in place of the compute task pool.
  QueryParIter& with_pool(const kelvra_tasks::TaskPool& pool) noexcept {
    pool_ = &pool;
    return *this;
  }

  // Calls `fn(item)` (or `fn(elements...)` for a tuple item) for every item.
  template <class Fn>
  void for_each(Fn&& fn) {
    run([&fn](auto&& visit) { visit(fn); });
  }

  // Calls `init()` once per batch and `fn(value, item)` (or
  // `fn(value, elements...)`) for every item of that batch, with the batch's
  // value.
  template <class Init, class Fn>
  void for_each_init(Init&& init, Fn&& fn) {
    run([&init, &fn](auto&& visit) {
      auto value = init();
      query_detail::WithValue<std::remove_reference_t<Fn>, decltype(value)> bound{fn, value};
      visit(bound);
    });
  }

  // Column-wise: calls `init()` once per batch and `fn(value, chunk)` with
  // QueryChunks covering the batch's items (see Query::for_each_chunk). The
  // batches are those of for_each_init.
  template <class Init, class Fn>
  void for_each_chunk_init(Init&& init, Fn&& fn) {
    run<true>([&init, &fn](auto&& visit) {
      auto value = init();
      query_detail::WithValue<std::remove_reference_t<Fn>, decltype(value)> bound{fn, value};
      visit(bound);
    });
  }

 private:
  using State = QueryState<D, F>;

  [[nodiscard]] bool dense() const noexcept { return State::STATICALLY_DENSE && query_.state_->is_dense(); }

  [[nodiscard]] std::uint32_t entity_count(std::uint32_t id) const {
    World& world = query_.world_.world_mut();
    if (dense()) return static_cast<std::uint32_t>(world.storages().tables.get(TableId{id})->entity_count());
    return static_cast<std::uint32_t>(world.archetypes().get(ArchetypeId{id})->len());
  }

  // Calls `per_batch(visit)` once per batch, or once on the calling thread
  // when the iteration is sequential; `visit(f)` calls f for the batch's items,
  // or for chunks of them when CHUNKS is set.
  template <bool CHUNKS = false, class PerBatch>
  void run(PerBatch&& per_batch) {
    const kelvra_tasks::TaskPool& pool =
        pool_ != nullptr
            ? *pool_
            : kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
    const std::span<const std::uint32_t> ids = query_.state_->matched_storage_ids();
    const std::size_t workers = pool.worker_count();
    std::vector<std::uint32_t> counts;
    std::uint64_t entities = 0;
    if (workers > 1) {
      counts.reserve(ids.size());
      for (const std::uint32_t id : ids) {
        counts.push_back(entity_count(id));
        entities += counts.back();
      }
    }
    ParIterCost& cost = query_.state_->core().par_iter_cost();
    std::size_t threads = workers;
    if (workers > 1 && cost.picos() != 0) {
      // The CPUs the process may use cost a system call (a few per cent of
      // an iteration that stays on the calling thread): asked only when the
      // work fills more than one task.
      threads = par_iter_threads(entities, cost.picos(), workers, workers);
      if (threads > 1) {
        threads = par_iter_threads(entities, cost.picos(), workers, kelvra_tasks::available_parallelism());
      }
    }
    const ParIterPlan plan = plan_par_iter(counts, threads);
    const auto visit_all = [this](auto& f) {
      this->visit_storages<CHUNKS>(f, query_.state_->matched_storage_ids());
    };
    if (plan.sequential) {
      if (workers <= 1) {
        per_batch(visit_all);
        return;
      }
      // Too little work for another thread: measured, so that the iteration
      // goes parallel again once it is worth it.
      const std::uint64_t begin = par_iter_clock();
      per_batch(visit_all);
      cost.record(par_iter_clock() - begin, entities);
      return;
    }
    if (plan.batches.empty()) return;
    // The batches' work, summed as each ends.
    std::atomic<std::uint64_t> work{0};
    // The groups' storage ids, in the plan's grouped order.
    std::vector<std::uint32_t> grouped_ids;
    grouped_ids.reserve(plan.grouped.size());
    for (const std::uint32_t position : plan.grouped) grouped_ids.push_back(ids[position]);

    // The next batch to claim.
    std::atomic<std::size_t> next{0};
    const std::size_t runners = std::min(threads, plan.batches.size());
    const auto run_batch =
        [this, &per_batch, &grouped_ids, &work, ids](const ParIterBatch& batch) {
          const std::uint64_t begin = par_iter_clock();
          if (batch.kind == ParIterBatch::Kind::Storages) {
            const std::span<const std::uint32_t> storages(grouped_ids.data() + batch.begin,
                                                          batch.end - batch.begin);
            per_batch([this, storages](auto& f) { this->visit_storages<CHUNKS>(f, storages); });
          } else {
            const std::uint32_t id = ids[batch.storage];
            per_batch([this, id, batch](auto& f) {
              if constexpr (CHUNKS) {
                query_.chunk_range(f, id, batch.begin, batch.end);
              } else {
                query_.for_each_range(f, id, batch.begin, batch.end);
              }
            });
          }
          work.fetch_add(par_iter_clock() - begin, std::memory_order_relaxed);
        };
    pool.scope<void>([&](const kelvra_tasks::Scope<void>& scope) {
      for (std::size_t r = 0; r < runners; ++r) {
        scope.spawn_on_pool([&plan, &next, &run_batch] {
          for (std::size_t b = next.fetch_add(1, std::memory_order_relaxed); b < plan.batches.size();
               b = next.fetch_add(1, std::memory_order_relaxed)) {
            run_batch(plan.batches[b]);
          }
        });
      }
    });
    cost.record(work.load(std::memory_order_relaxed), entities);
  }

  template <bool CHUNKS, class Fn>
  void visit_storages(Fn& f, std::span<const std::uint32_t> ids) {
    if constexpr (CHUNKS) {
      query_.chunk_storages(f, ids);
    } else {
      query_.for_each_storages(f, ids);
    }
  }

  Query<D, F> query_;
  const kelvra_tasks::TaskPool* pool_ = nullptr;
};

}  // namespace kelvra_ecs
