#pragma once

#include "kelvra_ecs/schedule/executor.hpp"

#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/thread_executor.hpp>

#include <platform/base/bit_set.hpp>
#include <platform/base/concurrent_queue.hpp>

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
// after `init` always goes to the pool.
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
  void set_inline_work_limit_ns(std::int64_t limit) noexcept { inline_work_limit_ns_ = limit; }
  [[nodiscard]] std::int64_t inline_work_limit_ns() const noexcept { return inline_work_limit_ns_; }

 private:
  struct SystemTaskMetadata {
    std::vector<std::size_t> dependents;
    platform::base::FixedBitSet conflicts;
    platform::base::FixedBitSet condition_conflicts;
    bool is_send = true;
    bool is_exclusive = false;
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
    std::size_t running_count = 0;
    bool thread_bound_running = false;
    bool exclusive_running = false;
  };

  class Context;
  friend class Context;

  // A look first, so that finishing tasks do not take the line from the holder.
  [[nodiscard]] bool try_lock_state() noexcept {
    return !state_locked_.load(std::memory_order_seq_cst) &&
           !state_locked_.exchange(true, std::memory_order_seq_cst);
  }
  void unlock_state() noexcept { state_locked_.store(false, std::memory_order_seq_cst); }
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

  // Whether the next run may stay on the calling thread, by the last run's
  // work and without breaking the thread-bound rule.
  [[nodiscard]] bool may_run_inline(const World& world) const;
  void run_inline(SystemSchedule& schedule, World& world, ErrorHandler error_handler);
  // The end of a run, once no task is left: the final apply, then the panic
  // of the run, if any, is raised.
  void end_run(SystemSchedule& schedule, World& world);
  // The panic raised last in a run wins; taking it leaves none.
  void keep_panic_payload(std::exception_ptr payload);
  [[nodiscard]] std::exception_ptr take_panic_payload();

  platform::base::ConcurrentQueue<std::size_t> completion_queue_;
  std::mutex panic_mutex_;
  std::exception_ptr panic_payload_;
  // Set with the payload, so that a run without a panic never takes the mutex.
  std::atomic<bool> has_panic_payload_{false};
  // The state lock: tried, never waited for, and never failing spuriously.
  // Taking and releasing it are sequentially consistent, so a finishing task
  // (push, then try) and the holder (release, then look at the queue) never
  // both miss each other. Poisoned by a panic raised while it was held.
  std::atomic<bool> state_locked_{false};
  bool poisoned_ = false;
  ExecutorState state_;
  platform::base::FixedBitSet starting_systems_;
  bool apply_final_deferred_ = true;
  std::int64_t inline_work_limit_ns_;
  // Some system of the schedule must run on the main-thread executor.
  bool has_thread_bound_ = false;
  // The last run did little enough work that the next one runs inline.
  bool run_inline_next_ = false;
  // The compute pool has at most one worker: handing off never pays.
  bool serial_pool_ = false;
  // Inline runs left before the length of one is measured again.
  std::uint8_t inline_runs_unmeasured_ = 0;
  // Per system: nanoseconds its task of the current parallel run took.
  std::vector<std::int64_t> task_work_ns_;
};

}  // namespace kelvra_ecs
