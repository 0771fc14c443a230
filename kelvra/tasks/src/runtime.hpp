#pragma once

// Pieces shared by the executors: the per-thread parker, the run queues, the
// per-thread context (thread executor, local executor, pool bindings, worker
// name) and the pool core.

#include "kelvra_tasks/task.hpp"
#include "kelvra_tasks/task_pool.hpp"
#include "kelvra_tasks/thread_executor.hpp"

#include "platform/base/concurrent_queue.hpp"

#include "run_queues.hpp"
#include "sleep_protocol.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_tasks::detail {

inline constexpr std::size_t CACHE_LINE = 64;

// A one-token wake-up latch owned by one thread.
//
// The owner sleeps with `park_unless(ready)`: it first announces that it is
// going to sleep, then checks `ready` once more, and sleeps only when that
// still answers false. A thread that made the owner's condition true with a
// sequentially consistent write and then calls `unpark_if_parked` therefore
// never loses the wake-up, and pays only a load while the owner is awake.
// `unpark` always leaves a token; a stale token only costs the owner one extra
// turn of its wait loop, so every waiter re-checks its condition.
//
// Parkers are never freed: a thread gives its parker back when it ends and a
// later thread reuses it. Tasks and executors may therefore keep a plain
// pointer to the parker of a thread that has since ended; a late `unpark` is
// then a harmless extra wake-up of the new owner.
class Parker {
 public:
  template <class Ready>
  void park_unless(Ready&& ready) noexcept {
    if (state_.exchange(PARKED, std::memory_order_seq_cst) == NOTIFIED || ready()) {
      state_.store(EMPTY, std::memory_order_relaxed);
      return;
    }
    sleep();
  }
  void unpark() noexcept;
  void unpark_if_parked() noexcept {
    if (state_.load(std::memory_order_seq_cst) == PARKED) unpark();
  }

  // A scope's waiting thread sleeps for one task of the scope at a time (see
  // ScopeCore::wait_for): it names that task before it parks and clears the
  // name after, and the end of any other task of the scope leaves it asleep
  // unless that task failed (`failed`: it panicked or was cancelled, which
  // the waiter must raise once it reaches the task). A task that ends after a
  // sequentially consistent write of its state word and then calls
  // `unpark_if_awaiting` sees the name when the owner sleeps for it, by the
  // same argument as for `unpark_if_parked`.
  //
  // With `listings`, the owner also wakes for a task listed in its scope by
  // another thread (`unpark_for_listing`, after the listing's sequentially
  // consistent push): the waiting thread of a scope that keeps to itself runs
  // what is listed. So does an owner that names no task (a closing scope
  // cancels what is listed).
  void await(const void* task, bool listings = false) noexcept {
    awaited_.store(reinterpret_cast<std::uintptr_t>(task) | (listings ? LISTINGS : 0), std::memory_order_seq_cst);
  }
  void unpark_if_awaiting(const void* task, bool failed = false) noexcept {
    if (state_.load(std::memory_order_seq_cst) != PARKED) return;
    const std::uintptr_t awaited = awaited_.load(std::memory_order_seq_cst) & ~LISTINGS;
    if (failed || awaited == 0 || awaited == reinterpret_cast<std::uintptr_t>(task)) unpark();
  }
  void unpark_for_listing() noexcept {
    if (state_.load(std::memory_order_seq_cst) != PARKED) return;
    const std::uintptr_t awaited = awaited_.load(std::memory_order_seq_cst);
    if (awaited == 0 || (awaited & LISTINGS) != 0) unpark();
  }

 private:
  void sleep() noexcept;

  static constexpr int EMPTY = 0;
  static constexpr int NOTIFIED = 1;
  static constexpr int PARKED = 2;
  // Marks an awaited task (tasks are aligned to more than a byte).
  static constexpr std::uintptr_t LISTINGS = 1;
  alignas(CACHE_LINE) std::atomic<int> state_{EMPTY};
  // The awaited task, marked with LISTINGS; 0: the end of any task and any
  // listing wake the owner.
  std::atomic<std::uintptr_t> awaited_{0};
};

// Short busy wait used before sleeping.
void cpu_relax() noexcept;

// A waker that unparks the parker. Parkers are never freed, so it needs no
// reference: a late wake-up is a harmless extra token.
[[nodiscard]] Waker parker_waker(Parker* parker) noexcept;

// Names the calling thread: the full name for `current_thread_name`, the first
// 15 bytes for the operating system.
void name_current_thread(std::string name);

// Whether the calling thread should busy wait before it sleeps (see
// ThreadContext::spins).
[[nodiscard]] bool spinning_pays() noexcept;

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

// The queue of one thread executor: an intrusive many-producer, one-consumer
// list. Producers swing `tail_` with a compare-and-swap and then link the
// previous node; the owner pops from `head_` without atomic read-modify-writes.
// `close` swaps in a marker tail, after which every push cancels its task.
class ThreadQueue {
 public:
  ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Queues the task and wakes the owner; cancels it when the queue is closed.
  void schedule(TaskHeader* task);
  // Owner only.
  bool run_one() noexcept;
  // Exact on the owner thread; a snapshot elsewhere.
  [[nodiscard]] bool has_tasks() const noexcept;
  // Cancels the queued tasks and refuses later ones. Called by the owner as it
  // ends, or by the last holder of the executor; the first call wins.
  void close() noexcept;

  const std::thread::id owner;

 private:
  TaskHeader* pop() noexcept;
  void link(TaskHeader* node) noexcept;
  [[nodiscard]] TaskHeader* closed_marker() const noexcept { return const_cast<TaskHeader*>(&closed_); }

  Parker* owner_parker_;
  alignas(CACHE_LINE) std::atomic<TaskHeader*> tail_;
  // Consumer side: written by the owner (or the closer) only.
  alignas(CACHE_LINE) std::atomic<TaskHeader*> head_;
  TaskHeader stub_{nullptr};
  TaskHeader closed_{nullptr};
};

// The synchronisation the pool's sleep protocol and run queues run on.
struct ThreadSync {
  template <class T>
  using Atomic = std::atomic<T>;
  template <class T>
  using Queue = platform::base::ConcurrentQueue<T>;
  using Mutex = std::mutex;
  using Parker = detail::Parker;
  [[noreturn]] static void out_of_memory() noexcept;
};

// The run queue of one runner of a pool (see RunQueue).
class WorkQueue : public RunQueue<ThreadSync, TaskHeader> {};

class PoolCore;

// The unfinished async tasks of one pool, and the way wake-ups reach it.
//
// A waker may wake an idle task from any thread at any time, also while the
// pool goes away or after it is gone. The hub therefore outlives the pool as
// long as any async block of the pool exists (each holds a reference), and a
// wake-up enters the hub before it touches the pool: `close` marks the hub
// closed and waits for the wake-ups inside to leave; later ones cancel their
// task instead of queueing it. The list of unfinished tasks lets the pool
// cancel, as it goes away, the tasks that wait for a wake-up that may never
// come (a future holding its own waker, say).
class AsyncHub {
 public:
  explicit AsyncHub(PoolCore* pool) noexcept : pool_(pool) {}
  AsyncHub(const AsyncHub&) = delete;
  AsyncHub& operator=(const AsyncHub&) = delete;

  void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // The last reference frees the hub.
  void release() noexcept;

  // Lists a new task of the pool and takes its reference on the hub.
  void enlist(AsyncLink* link);
  // Takes a task off the list (when it is on it).
  void delist(AsyncLink* link) noexcept;
  // Queues a woken task on the pool; cancels it when the pool is closed.
  void schedule(TaskHeader* task) noexcept;
  // For the pool's own runners, which run only while the pool exists.
  [[nodiscard]] PoolCore* pool() const noexcept { return pool_; }

  // Refuses later wake-ups; returns once none is handing a task to the pool.
  void close() noexcept;
  // Cancels every listed task that waits for a wake-up (after the runners
  // stopped and the queues were drained).
  void cancel_waiting() noexcept;

 private:
  std::atomic<std::size_t> refs_{1};
  std::atomic<bool> closed_{false};
  std::atomic<std::uint32_t> entered_{0};
  PoolCore* const pool_;
  std::mutex mutex_;
  AsyncLink* first_ = nullptr;
};

// Hands a woken idle task (whose queue reference it takes over) to its pool.
void async_schedule(TaskHeader* task) noexcept;
// Queues a task that was woken while its runner polled it.
void async_requeue(AsyncLink* link, TaskHeader* task) noexcept;
// Takes a finished or cancelled async task off its pool's list.
void async_delist(AsyncLink* link) noexcept;


// A pool whose run queue the thread uses while it is a worker of the pool or
// waits in one of the pool's scopes.
struct PoolBinding {
  const PoolCore* pool;
  WorkQueue* queue;  // null: every run queue was taken; spawns go to the injector
  std::size_t depth;
};

// A thread's cache of freed task blocks, one list per size class, holding up
// to BUDGET blocks (2 MiB of blocks of 128 bytes, the common closure size;
// at most 4 MiB). Blocks come from (and go back to) the general allocator in
// their class size, so any thread may free any block.
//
// Every live cache is on one list, so that the blocks they keep can be
// counted from any thread (`cached_task_blocks`): the count that bounds the
// cache is an atomic that only the owner changes, with relaxed loads and
// stores, which cost what plain ones do.
class BlockCache {
 public:
  static constexpr std::size_t GRAIN = 16;
  static constexpr std::size_t LARGEST = 256;
  static constexpr std::size_t BUDGET = 16384;

  BlockCache() noexcept;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache();

  // Null when the class is empty.
  void* take(std::size_t klass) noexcept;
  // False when the budget is spent; the caller frees the block.
  bool put(void* block, std::size_t klass) noexcept;

  static constexpr std::size_t CLASSES = LARGEST / GRAIN;
  static constexpr std::size_t class_size(std::size_t klass) noexcept { return (klass + 1) * GRAIN; }

  // The blocks kept by every live cache.
  [[nodiscard]] static std::size_t kept_everywhere() noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* heads_[CLASSES] = {};
  std::atomic<std::size_t> kept_{0};
  // The list of live caches, under the list's lock.
  BlockCache* previous_ = nullptr;
  BlockCache* next_ = nullptr;
};

// Segments of finished scopes' spawned-task lists, all clear, one per size
// below KEPT, reused by the thread's next scopes.
struct SegmentCache {
  static constexpr std::size_t KEPT = 9;
  std::unique_ptr<TaskHeader*[]> spare[KEPT];
};

struct ThreadContext {
  ThreadContext();
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  const std::shared_ptr<ThreadExecutor>& thread_executor();
  [[nodiscard]] PoolBinding* binding_for(const PoolCore* pool) noexcept {
    for (PoolBinding& b : bindings) {
      if (b.pool == pool) return &b;
    }
    return nullptr;
  }

  // First, so that it is destroyed last.
  BlockCache blocks;
  Parker* parker;
  std::shared_ptr<ThreadExecutor> executor;
  LocalQueue local;
  std::string name;
  // Queues of the thread executors this thread owns; closed when it ends.
  std::vector<std::weak_ptr<ThreadQueue>> owned_queues;
  std::vector<PoolBinding> bindings;
  SegmentCache segments;
  // The burst of spawns this thread has open (see SpawnBurst).
  BurstState burst;
  // Scope waits the thread is in, each inside a task run by the one before
  // (see ScopeCore).
  std::uint32_t nested_waits = 0;
  // Picks where stealing starts.
  std::uint32_t random;
  // False when the thread may run on one CPU only (read as the context is
  // made; pool workers inherit the affinity of the thread that starts the
  // pool): there a spinning thread only keeps the one it waits for off the
  // CPU, so every wait goes to sleep at once.
  bool spins;
};

// The calling thread's context, made on first use. A context that cannot be
// made (its parker cannot be allocated) ends the program with the allocator
// message: its callers have no way to report the failure.
ThreadContext& this_thread() noexcept;

// Ends the program with "Aborting due to allocator error", for an allocation
// that fails where no caller could take the failure.
[[noreturn]] void end_program_on_allocator_error() noexcept;

// The shared executor of a pool and its workers.
//
// Every worker owns a WorkQueue, and so does every thread while it waits in a
// scope of the pool (a fixed set of spare queues; a thread that finds none
// uses the injector). A spawn goes to the spawning thread's queue when it has
// one, else to the injector (a lock-free ring with a locked overflow). Runners
// take from their own queue, then from the injector in batches, then steal
// half of another runner's queue.
//
// Sleeping follows SleepProtocol (sleep_protocol.hpp): a spawn makes its task
// visible (a sequentially consistent store) before it reads the protocol's
// word, and a runner going to sleep registers there before it checks the
// queues once more, so one of the two always sees the other. Awake runners
// cost a spawn nothing but that load. A burst (many spawns at once, see
// SpawnBurst) keeps that rule for every spawn and, as it closes, wakes as many
// more sleepers as it has tasks without a searcher, in one step, so that its
// tasks do not wait for the workers to wake one another.
class PoolCore {
 public:
  PoolCore();
  PoolCore(const PoolCore&) = delete;
  PoolCore& operator=(const PoolCore&) = delete;
  ~PoolCore();

  void schedule(TaskHeader* task);
  // Lists a new async task with the pool's hub and queues it.
  void spawn_async(TaskHeader* task);
  // Lists a new async task with the pool's hub without queueing it (a task
  // held by its scope).
  void enlist_async(TaskHeader* task);
  // A task for a runner whose own queue is `own` (null: none) and that has
  // looked for work since `since` (null: it may take another worker's mail
  // at once).
  TaskHeader* find_task(WorkQueue* own, const SearchStart* since) noexcept;
  // The same for a thread waiting in a scope.
  TaskHeader* find_task_waiting(WorkQueue* own, const SearchStart* since) noexcept;
  // Work in any queue or mailbox, or an offered task.
  [[nodiscard]] bool has_work() const noexcept { return queues_.has_work(); }
  // Runs what find_task answered: a task of a run queue or mailbox, or an
  // offered one (see `offer`).
  static void run_found(TaskHeader* found) noexcept;

  // Offers a held task of a scope that keeps to itself (see ScopeCore) to
  // the pool's runners and wakes one as a spawn does; the scope's waiting
  // thread may run it first. A task already offered is not listed again.
  void offer(TaskHeader* task) noexcept;

  [[nodiscard]] SleepProtocol<ThreadSync>& sleep() noexcept { return sleep_; }
  // Wakes sleepers for a closing burst (see SleepProtocol::wake_for_burst).
  void wake_for_burst(const BurstState& burst);
  // Whether the calling thread is one of the pool's workers.
  [[nodiscard]] bool is_worker_queue(const WorkQueue* queue) const noexcept {
    return queues_.is_worker_queue(queue);
  }
  // Work in any queue or mailbox, or the pool's end: what a runner that
  // registered as a sleeper looks for once more.
  [[nodiscard]] bool wake_cause() const noexcept {
    return has_work() || shutdown_.load(std::memory_order_seq_cst);
  }

  // The calling thread's run queue while it waits in a scope of this pool;
  // nested scopes share it. Null when every spare queue is taken.
  WorkQueue* bind_scope_thread();
  // Ends the binding of the innermost scope; the last one hands the tasks
  // still queued to the injector and frees the queue.
  void unbind_scope_thread();

  // Starts the workers. Panics when a thread cannot be started and throws
  // std::bad_alloc when the pool's own records cannot be made, either way
  // after stopping and joining the workers already started (the destructor
  // gives back the rest). An allocation that fails in a worker's first steps
  // ends the program with the allocator message: the builder has returned
  // by then, and nothing else could take the failure.
  void start(std::size_t count, std::optional<std::size_t> stack_size, std::string base_name,
             TaskPoolBuilder::Callback on_spawn, TaskPoolBuilder::Callback on_destroy);
  [[nodiscard]] std::size_t worker_count() const noexcept { return workers_.size(); }

 private:
  friend void* worker_entry(void* arg);
  friend struct WorkerEnv;
  static constexpr std::size_t INJECTOR_SLOTS = std::size_t{1} << 14;
  static constexpr std::size_t SPARE_QUEUES = 8;
  using Queues = PoolQueues<ThreadSync, TaskHeader, WorkQueue>;

  void worker_loop(std::size_t index, std::string name);
  // No worker in particular, for `notify_spawn`.
  static constexpr std::size_t ANY_WORKER = SleepProtocol<ThreadSync>::ANY_WORKER;
  // After a spawn: counts it in the thread's burst and, when nobody searches,
  // wakes a sleeper: worker `owner` (whose mailbox took the task) when it
  // sleeps, else `waiter` (the thread waiting in the task's scope) when it
  // sleeps as a runner of the pool.
  void notify_spawn(ThreadContext& self, std::size_t owner = ANY_WORKER, const Parker* waiter = nullptr) noexcept;
  void shut_down() noexcept;

  // Shared with the pool's async tasks (see AsyncHub).
  AsyncHub* hub_;
  // Worker queues first, then the spare queues of scope threads; the
  // workers' mailboxes and the injector.
  Queues queues_{INJECTOR_SLOTS};
  std::unique_ptr<std::atomic<bool>[]> spare_taken_;
  SleepProtocol<ThreadSync> sleep_;
  alignas(CACHE_LINE) std::atomic<bool> shutdown_{false};

  std::vector<pthread_t> workers_;
  std::size_t planned_workers_ = 0;
  // The CPUs the pool's threads may run on, read as the workers start.
  std::size_t cpus_ = 1;
  std::string base_name_;
  TaskPoolBuilder::Callback on_spawn_;
  TaskPoolBuilder::Callback on_destroy_;
};

}  // namespace kelvra_tasks::detail
