#pragma once

#include "kelvra_tasks/task.hpp"
#include "kelvra_tasks/thread_executor.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_tasks {

// The number of hardware threads this process may use; 1 when the operating
// system cannot tell.
[[nodiscard]] std::size_t available_parallelism() noexcept;

// The full name of the calling thread when it is a pool worker ("IO Task Pool
// (1)"), else empty. The operating system keeps only the first 15 bytes.
[[nodiscard]] const std::string& current_thread_name() noexcept;

class TaskPool;

// The settings of one pool; every setting is absent by default.
class TaskPoolBuilder {
 public:
  using Callback = std::shared_ptr<const std::function<void()>>;

  TaskPoolBuilder& worker_count(std::size_t count) & {
    worker_count_ = count;
    return *this;
  }
  TaskPoolBuilder&& worker_count(std::size_t count) && { return std::move(worker_count(count)); }
  TaskPoolBuilder& worker_stack_size(std::size_t bytes) & {
    worker_stack_size_ = bytes;
    return *this;
  }
  TaskPoolBuilder&& worker_stack_size(std::size_t bytes) && { return std::move(worker_stack_size(bytes)); }
  TaskPoolBuilder& thread_name(std::string name) & {
    thread_name_ = std::move(name);
    return *this;
  }
  TaskPoolBuilder&& thread_name(std::string name) && { return std::move(thread_name(std::move(name))); }
  // Called once by every worker as it starts, on that worker.
  TaskPoolBuilder& on_thread_spawn(std::function<void()> f) & {
    on_thread_spawn_ = std::make_shared<const std::function<void()>>(std::move(f));
    return *this;
  }
  TaskPoolBuilder&& on_thread_spawn(std::function<void()> f) && {
    return std::move(on_thread_spawn(std::move(f)));
  }
  // Called once by every worker as it ends, on that worker.
  TaskPoolBuilder& on_thread_destroy(std::function<void()> f) & {
    on_thread_destroy_ = std::make_shared<const std::function<void()>>(std::move(f));
    return *this;
  }
  TaskPoolBuilder&& on_thread_destroy(std::function<void()> f) && {
    return std::move(on_thread_destroy(std::move(f)));
  }

  // Starts the workers. Panics with "Failed to spawn thread." and the
  // operating system's error when a thread cannot be started.
  [[nodiscard]] TaskPool build() &&;

 private:
  friend class TaskPool;
  std::optional<std::size_t> worker_count_;
  std::optional<std::size_t> worker_stack_size_;
  std::optional<std::string> thread_name_;
  Callback on_thread_spawn_;
  Callback on_thread_destroy_;
};

namespace detail {

class PoolCore;

// Queues a task block on the pool's shared executor (taking over the queue's
// reference) and wakes one sleeping runner.
void pool_schedule(PoolCore* pool, TaskHeader* task);
// Lists an async task block with the pool and queues it.
void pool_spawn_async(PoolCore* pool, TaskHeader* task);
// Queues a task block on the calling thread's local executor.
void local_schedule(TaskHeader* task);

enum class SpawnTarget { Pool, ScopeThread, External };

// The spawns a thread has made to one pool since it opened a burst.
struct BurstState {
  PoolCore* pool = nullptr;
  std::size_t spawned = 0;
  // The workers whose mailbox took one of the burst's tasks.
  std::uint64_t mailed = 0;
  // The thread runs tasks of the pool once the burst is spawned, and so
  // takes one of them itself.
  bool runs_pool = false;
};

class ScopeCore;

// Opens a burst of spawns to the scope's pool on the calling thread and
// answers the burst it replaces, for `close_burst`.
BurstState open_burst(const ScopeCore& scope) noexcept;
// Wakes the sleepers the closing burst calls for and reopens `previous`.
void close_burst(const BurstState& previous);

class WorkQueue;

// The tasks of a scope in spawn order: an array that grows in segments of
// doubling size and never moves what it holds. Only the scope's own thread
// writes it, with plain stores; other threads push their spawns onto a
// lock-free stack that the owner folds into the array (in push order) before
// each of its own spawns and before it looks at the array, so that a spawn
// that happened before another one comes first.
class SpawnedList {
 public:
  SpawnedList() = default;
  SpawnedList(const SpawnedList&) = delete;
  SpawnedList& operator=(const SpawnedList&) = delete;
  ~SpawnedList();

  // On the owner thread.
  void append_own(TaskHeader* task);
  // On any other thread.
  void append_foreign(TaskHeader* task) noexcept;
  // On the owner thread: folds in the foreign spawns made so far.
  void gather();
  // The rest on the owner thread only.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // Clears the position as it answers it; every position is taken once
  // before the list ends.
  [[nodiscard]] TaskHeader* take(std::size_t index) noexcept;
  // The task at a position, or null past the end.
  [[nodiscard]] TaskHeader* peek(std::size_t index) const noexcept;
  // On any thread: whether spawns of other threads wait to be folded in.
  [[nodiscard]] bool has_foreign() const noexcept { return foreign_.load(std::memory_order_seq_cst) != nullptr; }

 private:
  static constexpr std::size_t FIRST_SEGMENT = 64;
  static constexpr std::size_t SEGMENTS = 40;

  // Segment k holds FIRST_SEGMENT << k positions.
  static std::size_t segment_of(std::size_t index) noexcept;
  static std::size_t segment_start(std::size_t segment) noexcept {
    return FIRST_SEGMENT * ((std::size_t{1} << segment) - 1);
  }
  TaskHeader** slot(std::size_t index) const noexcept;
  void place(TaskHeader* task);

  std::size_t size_ = 0;
  TaskHeader** segments_[SEGMENTS] = {};
  TaskHeader* first_[FIRST_SEGMENT] = {};
  alignas(64) std::atomic<TaskHeader*> foreign_{nullptr};
};

struct ThreadContext;

// The type-erased part of a scope: the spawned-task list, the executors and
// the waiting thread's work loop.
//
// A thread waiting in a scope runs other work meanwhile, on its own stack,
// and that work may open scopes and wait in them too. So that this nests only
// as deep as the program's own scopes do (600 file loads, each waiting for its
// pictures inside the wait of the one before, ran out of stack), a scope
// opened on a thread already waiting in MAX_NESTED_WAITS scopes keeps to
// itself: its waiting thread runs its own tasks only. Those meant for the
// pool or the scope's thread, and those for an external executor this thread
// owns, go to no executor: they stay in the scope's list, and a wake-up of
// one (an async task's) wakes the waiting thread. Its pool and async tasks
// are also offered to the pool's runners (see PoolCore::offer), which run
// them on their own stacks, so that a task of the scope that waits for a
// later one of it (a blocking receive whose sender is the next task) does
// not wait for the thread it holds; whoever claims a task first runs it.
class ScopeCore {
 public:
  ScopeCore(PoolCore* pool, const ThreadExecutor* external, bool tick_task_pool_executor);
  // Cancels every task still listed and waits until none of them runs.
  ~ScopeCore();
  ScopeCore(const ScopeCore&) = delete;
  ScopeCore& operator=(const ScopeCore&) = delete;

  // Lists the task (taking over the handle reference) and queues it on the
  // chosen executor. Callable from any thread while the scope is open.
  void spawn(TaskHeader* task, SpawnTarget target) const;
  // Lists an async task (taking over the handle reference) and hands it to
  // the pool. Callable from any thread while the scope is open.
  void spawn_async(TaskHeader* task) const;

  // Waits, running work, until the oldest uncollected task has finished and
  // answers it, handing the handle reference to the caller; answers null once
  // every listed task has been collected.
  TaskHeader* next_finished();
  [[nodiscard]] PoolCore* pool() const noexcept { return pool_; }
  // Whether the calling thread runs the pool's tasks after it spawned some:
  // a worker of the pool, or the scope's own thread when it ticks the pool.
  [[nodiscard]] bool runs_pool_here() const noexcept;

  // Scope waits a thread may be in, one inside another's task, before the
  // next scope it opens keeps to itself.
  static constexpr std::uint32_t MAX_NESTED_WAITS = 4;

  // Tasks listed and not collected yet.
  [[nodiscard]] std::size_t pending() noexcept {
    spawned_.gather();
    return spawned_.size() - cursor_;
  }

 private:
  friend struct ScopeWaitEnv;
  friend struct HeldWaitEnv;
  friend struct ScopeSpawnEnv;
  friend struct ScopeListEnv;
  bool run_step(const TaskHeader* front, const std::chrono::steady_clock::time_point* since);
  bool has_local_work() const;
  // Whether a task spawned to `target` stays in the list (see above).
  [[nodiscard]] bool holds(SpawnTarget target) const noexcept;
  // A task of this scope kept in its list and ready to run, or null; with
  // `gather`, spawns of other threads are folded in first (which may
  // allocate).
  TaskHeader* held_ready(TaskHeader* front, bool gather = true);
  void wait_for(TaskHeader* front);
  // The task the waiting thread sleeps for while `front` is unfinished.
  const TaskHeader* sleep_target(const TaskHeader* front);
  void cancel_remaining() noexcept;

  PoolCore* pool_;
  ThreadContext* self_;
  std::thread::id owner_;
  std::shared_ptr<ThreadExecutor> scope_executor_;
  const ThreadExecutor* external_;
  Parker* parker_;
  WorkQueue* own_queue_;
  bool tick_pool_;
  bool tick_external_;
  // The scope keeps to itself.
  bool self_reliant_;
  // It offers its pool tasks to the pool's workers too.
  bool offers_;
  bool external_first_ = false;
  // The next position to collect.
  std::size_t cursor_ = 0;
  mutable SpawnedList spawned_;
};

}  // namespace detail

// The results of a scope: one per task in spawn order, or the number of tasks
// for tasks that produce nothing.
template <class T>
using ScopeResults = std::conditional_t<std::is_void_v<T>, std::size_t, std::vector<T>>;

template <class T>
class Scope;

// Spawns a thread makes to a scope's pool while a SpawnBurst of that scope is
// open form one burst. Each spawn wakes a sleeping worker as a single spawn
// does, only when no runner is searching for work; closing the burst then
// wakes, in one step, as many more sleepers as the burst has tasks beyond the
// runners searching already, so that a burst's tasks start together instead
// of waiting for each woken worker to wake the next. Bursts nest: an inner one
// wakes for its own spawns and then the outer one counts on. The function of
// a scope call runs inside a burst of its scope.
class SpawnBurst {
 public:
  template <class T>
  explicit SpawnBurst(const Scope<T>& scope) noexcept;
  ~SpawnBurst() { detail::close_burst(previous_); }
  SpawnBurst(const SpawnBurst&) = delete;
  SpawnBurst& operator=(const SpawnBurst&) = delete;

 private:
  detail::BurstState previous_;
};

// Handed to the function of a scope call. Every spawned task produces a T;
// its outcome (value or exception) is collected by the thread that opened the
// scope. The spawn operations may be called from any thread while the scope is
// open, in particular from inside the scope's own tasks.
template <class T>
class Scope {
 public:
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Runs f on the pool: on any worker, or on a waiting thread that runs the pool.
  template <class F>
  void spawn_on_pool(F&& f) const {
    spawn(std::forward<F>(f), detail::SpawnTarget::Pool);
  }
  // Runs f only on the thread that opened the scope.
  template <class F>
  void spawn_on_scope_thread(F&& f) const {
    spawn(std::forward<F>(f), detail::SpawnTarget::ScopeThread);
  }
  // Runs f on the scope's external executor, only on the thread that owns it.
  template <class F>
  void spawn_on_external_executor(F&& f) const {
    spawn(std::forward<F>(f), detail::SpawnTarget::External);
  }
  // Polls `future` on the pool until it is ready: on any worker, or on a
  // waiting thread that runs the pool. Between polls it waits for its waker
  // and holds no thread, so the scope's thread goes on running its
  // executors' tasks while the scope awaits an event (a channel receive).
  template <Future Fut>
  void spawn_future(Fut future) const {
    static_assert(std::is_same_v<typename Fut::Output, T>, "a scope's tasks must all produce its result type");
    core_.spawn_async(detail::make_async_task(std::move(future)));
  }

 private:
  friend class TaskPool;
  friend class SpawnBurst;
  Scope(detail::PoolCore* pool, const ThreadExecutor* external, bool tick) : core_(pool, external, tick) {}

  template <class F>
  void spawn(F&& f, detail::SpawnTarget target) const {
    static_assert(std::is_same_v<detail::TaskResult<F>, T>,
                  "a scope's tasks must all produce its result type");
    core_.spawn(detail::make_task<T>(std::forward<F>(f)), target);
  }

  ScopeResults<T> collect() {
    ScopeResults<T> out{};
    if constexpr (!std::is_void_v<T>) out.reserve(core_.pending());
    while (detail::TaskHeader* task = core_.next_finished()) {
      struct Release {
        detail::TaskHeader* task;
        ~Release() { detail::release_finished(task); }
      } release{task};
      if (task->phase() == detail::TaskState::Cancelled) detail::panic_cancelled();
      auto* outcome = static_cast<detail::TaskOutcome<T>*>(task);
      if constexpr (std::is_void_v<T>) {
        outcome->take();
        ++out;
      } else {
        out.push_back(outcome->take());
      }
    }
    return out;
  }

  detail::ScopeCore core_;
};

template <class T>
SpawnBurst::SpawnBurst(const Scope<T>& scope) noexcept : previous_(detail::open_burst(scope.core_)) {}

// A fixed set of worker threads running the tasks of one shared executor.
// Releasing the pool stops its workers (after the task each one is running)
// and cancels the tasks still queued.
class TaskPool {
 public:
  // The pool of the default builder.
  TaskPool();
  ~TaskPool();
  TaskPool(TaskPool&&) noexcept;
  TaskPool& operator=(TaskPool&&) noexcept;

  [[nodiscard]] std::size_t worker_count() const noexcept;

  // Queues f on the shared executor.
  template <class F>
  Task<detail::TaskResult<F>> spawn_task(F&& f) const {
    auto* block = detail::make_task<detail::TaskResult<F>>(std::forward<F>(f));
    detail::pool_schedule(core_.get(), block);
    return Task<detail::TaskResult<F>>(block);
  }

  // Queues an async task polling `future` on the shared executor. The future
  // is polled on the pool's runners, one poll at a time: a wake-up while it
  // waits queues it, a wake-up during a poll queues it once more after that
  // poll. Its output (or the exception a poll threw) is kept for the task's
  // handle, which is itself a future of it. Dropping the handle cancels the
  // task at its next suspension point: the future is destroyed without being
  // polled again. A pool going away destroys the futures of its unfinished
  // async tasks.
  template <Future F>
  Task<typename F::Output> spawn_future(F future) const {
    auto* block = detail::make_async_task(std::move(future));
    detail::pool_spawn_async(core_.get(), block);
    return Task<typename F::Output>(block);
  }

  // Queues f on the calling thread's local executor, which the thread runs
  // when it is a worker between pool tasks, or in the main-thread tick.
  template <class F>
  static Task<detail::TaskResult<F>> spawn_local(F&& f) {
    auto* block = detail::make_task<detail::TaskResult<F>>(std::forward<F>(f));
    detail::local_schedule(block);
    return Task<detail::TaskResult<F>>(block);
  }

  // Calls f with a scope, then waits until every task f (or the tasks
  // themselves) spawned has finished, running tasks meanwhile. Answers the
  // results in spawn order. The first task (in spawn order) that threw has its
  // exception raised here, after the tasks before it were collected; the tasks
  // still pending are cancelled as the scope closes.
  template <class T, class F>
  ScopeResults<T> scope(F&& f) const {
    return scope_with_executor<T>(true, nullptr, std::forward<F>(f));
  }

  // As `scope`, with the choice whether the waiting thread runs the pool's
  // shared executor (it always does when the pool has no workers) and an
  // external executor for `spawn_on_external_executor` (null: the calling
  // thread's own thread executor).
  template <class T, class F>
  ScopeResults<T> scope_with_executor(bool tick_task_pool_executor, const ThreadExecutor* external,
                                      F&& f) const {
    Scope<T> scope(core_.get(), external, tick_task_pool_executor);
    {
      const SpawnBurst burst(scope);
      std::invoke(std::forward<F>(f), scope);
    }
    return scope.collect();
  }

  // A new shared reference to the calling thread's thread executor.
  [[nodiscard]] static std::shared_ptr<ThreadExecutor> get_thread_executor();

 private:
  friend class TaskPoolBuilder;
  explicit TaskPool(std::unique_ptr<detail::PoolCore> core) noexcept;
  std::unique_ptr<detail::PoolCore> core_;
};

}  // namespace kelvra_tasks
