#pragma once

#include "kelvra_ecs/schedule/executor.hpp"

#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/thread_executor.hpp>

#include <platform/base/bit_set.hpp>
#include <platform/base/concurrent_queue.hpp>

#include <cstddef>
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

  [[nodiscard]] bool try_lock_state() noexcept { return !state_locked_.exchange(true, std::memory_order_seq_cst); }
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

  platform::base::ConcurrentQueue<std::size_t> completion_queue_;
  std::mutex panic_mutex_;
  std::exception_ptr panic_payload_;
  // The state lock: tried, never waited for, and never failing spuriously.
  // Taking and releasing it are sequentially consistent, so a finishing task
  // (push, then try) and the holder (release, then look at the queue) never
  // both miss each other. Poisoned by a panic raised while it was held.
  std::atomic<bool> state_locked_{false};
  bool poisoned_ = false;
  ExecutorState state_;
  platform::base::FixedBitSet starting_systems_;
  bool apply_final_deferred_ = true;
};

}  // namespace kelvra_ecs
