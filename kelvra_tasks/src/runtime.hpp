#pragma once

// Pieces shared by the executors: the per-thread parker, the per-thread
// context (thread executor, local executor, worker name) and the pool core.

#include "kelvra_tasks/task.hpp"
#include "kelvra_tasks/task_pool.hpp"
#include "kelvra_tasks/thread_executor.hpp"

#include "platform/base/concurrent_queue.hpp"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_tasks::detail {

// A one-token wake-up latch owned by one thread. `unpark` leaves a token (and
// wakes the owner when it sleeps); `park` consumes the token or sleeps until
// one arrives. A token left by an earlier `unpark` only costs one extra turn
// of the caller's wait loop, so every waiter re-checks its condition.
//
// Parkers are never freed: a thread gives its parker back when it ends and a
// later thread reuses it. Tasks and executors may therefore keep a plain
// pointer to the parker of a thread that has since ended; a late `unpark` is
// then a harmless extra wake-up of the new owner.
class Parker {
 public:
  void park() noexcept;
  void unpark() noexcept;

 private:
  static constexpr int kEmpty = 0;
  static constexpr int kNotified = 1;
  static constexpr int kParked = -1;
  std::atomic<int> state_{kEmpty};
};

// Short busy wait used before sleeping.
void cpu_relax() noexcept;

// A thread's private FIFO of tasks; only that thread pushes and runs.
class LocalQueue {
 public:
  void push(TaskHeader* task) noexcept;
  bool run_one() noexcept;
  void abandon_all() noexcept;

 private:
  TaskHeader* head_ = nullptr;
  TaskHeader* tail_ = nullptr;
};

// The queue of one thread executor.
class ThreadQueue {
 public:
  ThreadQueue();
  // False once the owner thread has ended; the task is then cancelled.
  void schedule(TaskHeader* task);
  bool run_one() noexcept;
  [[nodiscard]] bool has_tasks() const noexcept { return queued_.load(std::memory_order_acquire) != 0; }
  void close() noexcept;

  const std::thread::id owner;

 private:
  Parker* owner_parker_;
  std::mutex mutex_;
  TaskHeader* head_ = nullptr;
  TaskHeader* tail_ = nullptr;
  std::atomic<std::size_t> queued_{0};
  bool closed_ = false;
};

struct ThreadContext {
  ThreadContext();
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  const std::shared_ptr<ThreadExecutor>& thread_executor();

  Parker* parker;
  std::shared_ptr<ThreadExecutor> executor;
  LocalQueue local;
  std::string name;
  // Queues of the thread executors this thread owns; closed when it ends.
  std::vector<std::weak_ptr<ThreadQueue>> owned_queues;
};

ThreadContext& this_thread() noexcept;

// The shared executor of a pool and its workers.
//
// Tasks sit in a lock-free ring (with a locked overflow list for bursts larger
// than the ring), so spawning and taking a task touch no lock. Idle runners
// first spin as "searching" runners, then sleep on their parkers. A spawn wakes
// a sleeper only when nobody is searching; the decisions are ordered by
// sequentially consistent operations on `queued_`, `searching_` and
// `sleeper_count_`: a spawn counts its task before it looks for searchers and
// sleepers, and a runner registers as a sleeper before it looks at the count
// of queued tasks, so one of the two always sees the other.
class PoolCore {
 public:
  PoolCore() = default;
  PoolCore(const PoolCore&) = delete;
  PoolCore& operator=(const PoolCore&) = delete;
  ~PoolCore();

  void schedule(TaskHeader* task);
  // Takes a queued task, or null. A searching runner that finds one stops
  // searching (`searching` becomes false).
  TaskHeader* pop(bool& searching) noexcept;
  [[nodiscard]] bool maybe_has_tasks() const noexcept { return queued_.load(std::memory_order_acquire) != 0; }

  void start_searching() noexcept { searching_.fetch_add(1, std::memory_order_seq_cst); }
  // Ends a search; the last searcher to give up while tasks wait wakes a sleeper.
  void stop_searching() noexcept;

  // Registers the parker as a sleeper (ending the caller's search) unless tasks
  // are queued or the pool shuts down; answers whether it did.
  bool register_idle(Parker* parker, bool& searching);
  // Takes the parker off the sleeper list; answers false when a spawn already
  // took it off to wake it (the caller then counts as searching).
  bool unregister_idle(Parker* parker);

  // Starts the workers; panics when a thread cannot be started (after
  // stopping the ones already started).
  void start(std::size_t count, std::optional<std::size_t> stack_size, std::string base_name,
             TaskPoolBuilder::Callback on_spawn, TaskPoolBuilder::Callback on_destroy);
  [[nodiscard]] std::size_t worker_count() const noexcept { return workers_.size(); }

 private:
  friend void* worker_entry(void* arg);
  static constexpr std::size_t kRingSlots = std::size_t{1} << 14;

  void worker_loop(std::size_t index);
  void wake_one();
  void shut_down() noexcept;

  platform::base::ConcurrentQueue<TaskHeader*> ring_{kRingSlots};
  platform::base::ConcurrentQueue<TaskHeader*> overflow_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<std::size_t> searching_{0};
  std::atomic<std::size_t> sleeper_count_{0};
  std::atomic<bool> shutdown_{false};
  std::mutex mutex_;
  std::vector<Parker*> sleepers_;

  std::vector<pthread_t> workers_;
  std::string base_name_;
  TaskPoolBuilder::Callback on_spawn_;
  TaskPoolBuilder::Callback on_destroy_;
};

}  // namespace kelvra_tasks::detail
