#pragma once

#include "kelvra_tasks/task.hpp"

#include <memory>
#include <optional>

namespace kelvra_tasks {

class ThreadExecutorTicker;

namespace detail {
class ThreadQueue;
}

// An executor whose tasks may be spawned from any thread but run only on the
// thread that created it (its owner), when the owner ticks it or waits in a
// scope that uses it. Two thread executors are the same when they are the
// same object.
//
// When the owner thread ends, the executor closes: the tasks still queued are
// cancelled, and tasks spawned later are cancelled at once.
class ThreadExecutor {
 public:
  // A new executor owned by the calling thread.
  ThreadExecutor();
  ~ThreadExecutor();
  ThreadExecutor(const ThreadExecutor&) = delete;
  ThreadExecutor& operator=(const ThreadExecutor&) = delete;

  // Queues f; it runs on the owner thread. Callable from any thread.
  template <class F>
  Task<detail::TaskResult<F>> spawn(F&& f) const {
    auto* block = detail::make_task<detail::TaskResult<F>>(std::forward<F>(f));
    schedule(block);
    return Task<detail::TaskResult<F>>(block);
  }

  // A ticker when called on the owner thread; nothing on every other thread.
  [[nodiscard]] std::optional<ThreadExecutorTicker> ticker() const;

  [[nodiscard]] bool is_owned_by_current_thread() const noexcept;

  friend bool operator==(const ThreadExecutor& a, const ThreadExecutor& b) noexcept { return &a == &b; }

  // Queues a task block (taking over the queue's reference) and wakes the owner.
  void schedule(detail::TaskHeader* task) const;
  // Runs one queued task on the calling (owner) thread; answers whether one ran.
  bool run_one() const;
  // True when at least one task is queued.
  [[nodiscard]] bool has_tasks() const noexcept;
  // Cancels every queued task and refuses later ones.
  void close() const;

 private:
  std::shared_ptr<detail::ThreadQueue> queue_;
};

// Runs the tasks of one thread executor; exists only on the executor's owner
// thread and must not outlive the executor.
class ThreadExecutorTicker {
 public:
  // Runs one ready task if there is one; answers whether a task ran. Never waits.
  bool try_tick() const;
  // Runs one task, waiting until one is ready.
  void tick() const;

 private:
  friend class ThreadExecutor;
  explicit ThreadExecutorTicker(const ThreadExecutor* executor) noexcept : executor_(executor) {}
  const ThreadExecutor* executor_;
};

}  // namespace kelvra_tasks
