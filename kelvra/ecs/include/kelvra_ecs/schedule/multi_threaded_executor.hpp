#pragma once

#include "kelvra_ecs/schedule/executor.hpp"
#include "kelvra_ecs/schedule/inline_policy.hpp"

#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/thread_executor.hpp>

#include <platform/base/bit_set.hpp>

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvra_ecs {

// Resource: the executor of the thread that runs the systems bound to one
// thread. By default the thread that made the value.
struct MainThreadExecutor {
  std::shared_ptr<kelvra_tasks::ThreadExecutor> executor = kelvra_tasks::TaskPool::get_thread_executor();
};

// Runs the systems of a schedule on the compute task pool, each as soon as
// its dependencies are done, no running system's access conflicts with it or
// its conditions, and the thread-bound and exclusive rules allow. There is no
// scheduler thread: whichever thread holds the state lock (only ever tried)
// makes the next scheduling step.
//
// A schedule whose systems did little work in the last run (or any schedule
// once the compute pool has at most one worker) runs its next run on the
// calling thread, in schedule order, under the same rules; the first run
// after `init` always goes to the pool. A schedule of more work runs inline
// only while inline runs measure clearly faster than the pool's recent runs
// (InlinePolicy has the rules). An inline run decides a thread-bound
// system on the calling thread too, and only one that runs is handed to the
// `MainThreadExecutor`'s thread when that is another one.
class MultiThreadedExecutor final : public SystemExecutor {
 public:
  MultiThreadedExecutor();
  ~MultiThreadedExecutor() override;

  [[nodiscard]] ExecutorKind kind() const noexcept override { return ExecutorKind::MultiThreaded; }
  void init(const SystemSchedule& schedule) override;
  void run(SystemSchedule& schedule, World& world, const platform::base::FixedBitSet* skip,
           ErrorHandler error_handler) override;
  void set_apply_final_deferred(bool value) override { apply_final_deferred_ = value; }

  // Systems that finished and whose queued work is not applied yet. Read it
  // only between runs.
  [[nodiscard]] const platform::base::FixedBitSet& unapplied() const noexcept { return state_.unapplied; }

  // The work (in nanoseconds) below which the next run stays on the calling
  // thread; a few tens of microseconds by default. Kept across `init`.
  void set_inline_work_limit_ns(std::int64_t limit) noexcept { policy_.set_work_limit_ns(limit); }
  [[nodiscard]] std::int64_t inline_work_limit_ns() const noexcept { return policy_.work_limit_ns(); }

 private:
  struct SystemTaskMetadata {
    std::vector<std::size_t> dependents;
    platform::base::FixedBitSet conflicts;
    platform::base::FixedBitSet condition_conflicts;
    bool is_send = true;
    bool is_exclusive = false;
    // Has run conditions of its own or of a set holding it.
    bool is_conditioned = false;
  };

  struct ExecutorState {
    std::vector<SystemTaskMetadata> system_task_metadata;
    std::vector<platform::base::FixedBitSet> set_condition_conflicts;
    std::vector<std::size_t> dependencies_left;
    platform::base::FixedBitSet evaluated_sets;
    platform::base::FixedBitSet ready;
    platform::base::FixedBitSet ready_scratch;
    platform::base::FixedBitSet running;
    platform::base::FixedBitSet skipped_systems;
    platform::base::FixedBitSet completed;
    platform::base::FixedBitSet unapplied;
    // The systems with deferred buffers: only they have work to apply.
    platform::base::FixedBitSet with_deferred;
    std::size_t running_count = 0;
    bool thread_bound_running = false;
    bool exclusive_running = false;
  };

  class Context;
  friend class Context;

  // A finished system waiting for the lock holder to record it: one entry per
  // system, since a system ends at most once in a run. It also keeps the
  // nanoseconds the system's task of the current parallel run took, written
  // by the task just before it lists itself, so that the end of a task writes
  // no line besides its entry and the state word.
  struct Completion {
    Completion* next = nullptr;
    std::int64_t work_ns = 0;
  };
  static constexpr std::uintptr_t STATE_LOCKED = 1;

  // Takes the lock when it is free; never fails spuriously.
  [[nodiscard]] bool try_lock_state() noexcept;
  // Releases the lock; completions still listed stay for the next holder.
  void unlock_state() noexcept { state_word_.fetch_and(~STATE_LOCKED, std::memory_order_release); }
  // Lists the completion of system `i` and takes the lock when it is free, in
  // one step; answers whether the caller now holds it.
  [[nodiscard]] bool complete_and_try_lock(std::size_t i) noexcept;
  // Holder only: the systems listed since the last take, oldest first (the
  // entries stay linked through `next`).
  [[nodiscard]] Completion* take_completions() noexcept;
  [[nodiscard]] std::size_t system_of(const Completion* c) const noexcept {
    return static_cast<std::size_t>(c - completions_.data());
  }
  // Holder only: releases the lock unless completions were listed meanwhile;
  // answers false then, and the caller still holds it.
  [[nodiscard]] bool try_unlock_state() noexcept;
  struct StateGuard {
    MultiThreadedExecutor& executor;
    explicit StateGuard(MultiThreadedExecutor& owner) noexcept : executor(owner) {}
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
    ~StateGuard() { executor.unlock_state(); }
  };
  // Between runs nobody else holds the lock; a poisoned state stops here.
  [[nodiscard]] StateGuard lock_state_or_stop();
  struct ClearRunBits;
  friend struct ClearRunBits;

  // The executor that runs the schedule's thread-bound systems when that is
  // not the calling thread's (the world's `MainThreadExecutor`); null when
  // they run on the calling thread.
  [[nodiscard]] std::shared_ptr<kelvra_tasks::ThreadExecutor> thread_bound_elsewhere(const World& world) const;
  void run_inline(SystemSchedule& schedule, World& world, ErrorHandler error_handler);
  // The end of a run, once no task is left: the final apply, then the panic
  // of the run, if any, is raised.
  void end_run(SystemSchedule& schedule, World& world);
  // The panic raised last in a run wins; taking it leaves none.
  void keep_panic_payload(std::exception_ptr payload);
  [[nodiscard]] std::exception_ptr take_panic_payload();

  std::mutex panic_mutex_;
  std::exception_ptr panic_payload_;
  // Set with the payload, so that a run without a panic never takes the mutex.
  std::atomic<bool> has_panic_payload_{false};
  // The state lock (bit STATE_LOCKED) and, in the other bits, the newest of
  // the completions nobody recorded yet, each linked to the one before. The
  // lock is tried, never waited for. A finishing task lists itself and tries
  // the lock in one compare-and-swap, and the holder releases only when the
  // list is empty, so no completion is left behind without a holder to
  // record it. Poisoned by a panic raised while it was held.
  std::atomic<std::uintptr_t> state_word_{0};
  std::vector<Completion> completions_;
  bool poisoned_ = false;
  ExecutorState state_;
  platform::base::FixedBitSet starting_systems_;
  bool apply_final_deferred_ = true;
  // Some system of the schedule must run on the main-thread executor.
  bool has_thread_bound_ = false;
  // Where the next run goes, from what the runs before measured.
  InlinePolicy policy_;
};

}  // namespace kelvra_ecs
