#pragma once

#include "kelvra_tasks/future.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvra_tasks {

namespace detail {

class Parker;
class AsyncHub;

// The phase of a task: queued, then either running and done, or cancelled
// before it started. Exactly one of "run" and "cancel" wins the claim on a
// queued task (Queued -> Running); a cancel then ends it as Cancelled.
//
// A task made from a future (an async task) goes through the phases more than
// once: it is polled while Running and, when the poll answers pending, goes
// back to Queued, either marked IDLE (in no run queue, waiting for a wake-up)
// or, when it was woken during the poll, queued once more. A wake-up of an
// idle task clears IDLE and queues it.
enum class TaskState : std::uint32_t { Queued = 0, Running = 1, Done = 2, Cancelled = 3 };

// The state word of a task packs the phase with the references to the block
// and the flags, so that finishing a task, dropping the executor's reference
// and learning whether anybody must be woken is one atomic step.
inline constexpr std::uint32_t PHASE_MASK = 3;
// Held by the executor queue the task sits in, until it ran or was dropped;
// by an async task's runner while it polls, and by the idle async task
// itself until a wake-up hands it to a queue again or a cancel ends it.
inline constexpr std::uint32_t QUEUE_REF = 4;
// Held by the task's handle: a `Task` or the spawned-task list of a scope.
inline constexpr std::uint32_t HANDLE_REF = 8;
// A waiter is registered in `waiter` (a thread in `Task::join`, or the task
// of a future that awaits this one) and must be woken when the task ends.
inline constexpr std::uint32_t JOIN_WAITER = 16;
// Async tasks, with phase Queued: pending and in no run queue.
inline constexpr std::uint32_t IDLE = 32;
// Async tasks, with phase Running: woken during the poll, to be polled again.
inline constexpr std::uint32_t WOKEN = 64;
// Async tasks, with phase Running: the handle was dropped during the poll;
// the task ends at the poll's return unless that poll was ready.
inline constexpr std::uint32_t CANCEL_REQUESTED = 128;
// One waker of an async task; the count takes the bits above.
inline constexpr std::uint32_t WAKER_REF = 256;
inline constexpr std::uint32_t WAKER_MASK = ~(WAKER_REF - 1);
// Every reference: the block is freed when they are all gone.
inline constexpr std::uint32_t REF_MASK = QUEUE_REF | HANDLE_REF | WAKER_MASK;

[[nodiscard]] constexpr TaskState phase_of(std::uint32_t word) noexcept {
  return static_cast<TaskState>(word & PHASE_MASK);
}
[[nodiscard]] constexpr bool is_finished_word(std::uint32_t word) noexcept {
  return (word & PHASE_MASK) >= static_cast<std::uint32_t>(TaskState::Done);
}

struct TaskHeader;
struct AsyncLink;

struct TaskVTable {
  // Closure tasks: runs the callable once, stores its value or the exception
  // it threw, and destroys the callable. Null for async tasks.
  void (*run)(TaskHeader*) noexcept;
  // Destroys the callable (the future of an async task) without running it.
  void (*drop_callable)(TaskHeader*) noexcept;
  // Destroys the stored outcome and frees the block.
  void (*destroy)(TaskHeader*) noexcept;
  // Async tasks: polls the future once; when it is ready (or threw), stores
  // the outcome, destroys the future and answers true. Null for closures.
  bool (*poll)(TaskHeader*, Context&) noexcept;
  // Async tasks: the block's link to its pool. Null for closures.
  AsyncLink* (*link)(TaskHeader*) noexcept;
};

// The type-erased head of a task block. One heap block per task holds this
// header, the callable and the slot for its outcome. Both references exist
// from the start (see QUEUE_REF and HANDLE_REF).
struct TaskHeader {
  explicit TaskHeader(const TaskVTable* vt) noexcept : vtable(vt) {}
  TaskHeader(const TaskHeader&) = delete;
  TaskHeader& operator=(const TaskHeader&) = delete;

  [[nodiscard]] bool finished() const noexcept {
    return is_finished_word(word.load(std::memory_order_acquire));
  }
  [[nodiscard]] TaskState phase() const noexcept { return phase_of(word.load(std::memory_order_acquire)); }

  std::atomic<std::uint32_t> word{QUEUE_REF | HANDLE_REF};
  const TaskVTable* vtable;
  // Link in the thread executor queue, local queue or blocking-pool queue
  // that holds the task.
  std::atomic<TaskHeader*> next{nullptr};
  // The thread waiting in the task's scope, woken when the task ends; set
  // before the task is queued, null for tasks outside a scope.
  Parker* scope_waiter = nullptr;
  // Woken when the task ends; written only by the handle's owner while
  // JOIN_WAITER is clear, read by the finishing thread once it saw the flag.
  Waker waiter;
  // Link in the list of tasks spawned into a scope from other threads than
  // the scope's own.
  TaskHeader* scope_link = nullptr;
  // Set by the run that caught a panic, before the task ends: the scope's
  // waiter is woken for it whichever task it sleeps for.
  bool panicked = false;
  // Kept in its scope's list, in no run queue: a scope whose waiting thread
  // runs no other work runs it itself, unless another runner claims it first
  // from the pool's offers (see ScopeCore). Waking it wakes that thread and
  // offers it again; while it is queued the list holds the queue's reference,
  // which the claim that succeeds takes over.
  bool held_by_scope = false;
  // A held task sits in its pool's list of offered tasks (see
  // PoolCore::offer), so that it is listed there once at most.
  std::atomic<bool> offered{false};
};

// An async task's place among the unfinished async tasks of its pool (see
// AsyncHub), so that a pool going away can end the ones that wait for a
// wake-up. The block keeps its hub alive until it is freed.
struct AsyncLink {
  AsyncLink() noexcept = default;
  AsyncLink(const AsyncLink&) = delete;
  AsyncLink& operator=(const AsyncLink&) = delete;
  ~AsyncLink();

  AsyncHub* hub = nullptr;
  TaskHeader* task = nullptr;
  // Place in the hub's list; guarded by the hub's mutex.
  AsyncLink* prev = nullptr;
  AsyncLink* after = nullptr;
  bool listed = false;
};

// Drops one reference (QUEUE_REF, HANDLE_REF or WAKER_REF); the last one
// frees the block.
void release(TaskHeader* task, std::uint32_t ref) noexcept;
// Drops the handle's reference to a finished task.
void release_finished(TaskHeader* task) noexcept;
// Claims a queued (or idle) task for cancellation and destroys its callable.
// Answers false when the task already started, finished or was cancelled;
// with `at_next_suspension`, an async task being polled is then marked to
// end when that poll answers pending. `was_queued`, when given, says whether
// the cancelled task sat in a run queue (rather than idle), whose reference
// the queue still holds.
bool try_cancel(TaskHeader* task, bool at_next_suspension = false, bool* was_queued = nullptr) noexcept;
// Cancels a queued task that its executor gives up (executor torn down),
// wakes whoever waits for it, and drops the executor's reference.
void abandon(TaskHeader* task) noexcept;
// Runs a task taken from an executor queue (unless it was cancelled), publishes
// its outcome and drops the executor's reference. An async task is polled
// once; when it stays pending it waits for a wake-up or is queued again.
void execute(TaskHeader* task) noexcept;
// Runs a held task (see ScopeCore) when it is queued and this call claims it,
// and answers whether it did. A held task may be reached from its scope's list
// and from its pool's offers at once: the one claim that succeeds takes over
// the queue's reference, and a failed one leaves it alone.
bool run_if_claimed(TaskHeader* task) noexcept;
// Blocks until the task is done or cancelled (the caller holds the handle).
void wait_finished(TaskHeader* task) noexcept;
// True when the task has finished; otherwise registers a clone of `waker`
// to be woken when it does (replacing the waker of an earlier poll).
bool poll_finished(TaskHeader* task, const Waker& waker) noexcept;
// What dropping a handle does: takes back a registered waiter, cancels the
// task (an async task at its next suspension point) and drops HANDLE_REF.
void drop_handle(TaskHeader* task) noexcept;
// Raises the panic of a task that ended without an outcome.
[[noreturn]] void panic_cancelled();
// The hub of async tasks of a pool; the task takes a reference to it.
void async_hub_release(AsyncHub* hub) noexcept;

// Memory for task blocks. Small blocks are recycled through a cache of the
// calling thread, so that a burst of spawns and collections touches the
// general allocator only when the cache runs dry.
[[nodiscard]] void* allocate_task_block(std::size_t size, std::size_t align);
void free_task_block(void* block, std::size_t size, std::size_t align) noexcept;

template <class T>
struct TaskOutcome : TaskHeader {
  using TaskHeader::TaskHeader;
  std::optional<T> value;
  std::exception_ptr error;

  // The value, or the task's exception raised again.
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct TaskOutcome<void> : TaskHeader {
  using TaskHeader::TaskHeader;
  std::exception_ptr error;

  void take() {
    if (error) std::rethrow_exception(error);
  }
};

template <class T, class F>
struct TaskBlock final : TaskOutcome<T> {
  explicit TaskBlock(F&& f) : TaskOutcome<T>(&VTABLE) { ::new (static_cast<void*>(&fn)) F(std::move(f)); }
  explicit TaskBlock(const F& f) : TaskOutcome<T>(&VTABLE) { ::new (static_cast<void*>(&fn)) F(f); }
  ~TaskBlock() {}

  static void run(TaskHeader* h) noexcept {
    auto* self = static_cast<TaskBlock*>(h);
    try {
      if constexpr (std::is_void_v<T>) {
        std::invoke(std::move(self->fn));
      } else {
        self->value.emplace(std::invoke(std::move(self->fn)));
      }
    } catch (...) {
      self->error = std::current_exception();
      self->panicked = true;
    }
    self->fn.~F();
  }
  static void drop_callable(TaskHeader* h) noexcept { static_cast<TaskBlock*>(h)->fn.~F(); }
  static void destroy(TaskHeader* h) noexcept {
    auto* self = static_cast<TaskBlock*>(h);
    self->~TaskBlock();
    free_task_block(self, sizeof(TaskBlock), alignof(TaskBlock));
  }

  static constexpr TaskVTable VTABLE{&run, &drop_callable, &destroy, nullptr, nullptr};

  union {
    F fn;
  };
};

template <class F>
using TaskResult = std::invoke_result_t<std::decay_t<F>&&>;

// Allocates the block of a task producing T from callable f.
template <class T, class F>
TaskOutcome<T>* make_task(F&& f) {
  using Block = TaskBlock<T, std::decay_t<F>>;
  void* memory = allocate_task_block(sizeof(Block), alignof(Block));
  try {
    return ::new (memory) Block(std::forward<F>(f));
  } catch (...) {
    free_task_block(memory, sizeof(Block), alignof(Block));
    throw;
  }
}

// The block of an async task: the future, its pool link and the outcome.
template <class T, class F>
struct AsyncBlock final : TaskOutcome<T> {
  explicit AsyncBlock(F&& f) : TaskOutcome<T>(&VTABLE) {
    ::new (static_cast<void*>(&future)) F(std::move(f));
  }
  ~AsyncBlock() {}

  static bool poll(TaskHeader* h, Context& cx) noexcept {
    auto* self = static_cast<AsyncBlock*>(h);
    try {
      Poll<T> result = self->future.poll(cx);
      if (result.is_pending()) return false;
      if constexpr (!std::is_void_v<T>) self->value.emplace(result.take());
    } catch (...) {
      self->error = std::current_exception();
      self->panicked = true;
    }
    self->future.~F();
    return true;
  }
  static void drop_callable(TaskHeader* h) noexcept { static_cast<AsyncBlock*>(h)->future.~F(); }
  static void destroy(TaskHeader* h) noexcept {
    auto* self = static_cast<AsyncBlock*>(h);
    self->~AsyncBlock();
    free_task_block(self, sizeof(AsyncBlock), alignof(AsyncBlock));
  }
  static AsyncLink* link_of(TaskHeader* h) noexcept { return &static_cast<AsyncBlock*>(h)->link; }

  static constexpr TaskVTable VTABLE{nullptr, &drop_callable, &destroy, &poll, &link_of};

  AsyncLink link;
  union {
    F future;
  };
};

// Allocates the block of an async task polling `future`.
template <class F>
TaskOutcome<typename F::Output>* make_async_task(F&& future) {
  static_assert(!std::is_reference_v<F>, "the block takes the future over");
  using Block = AsyncBlock<typename F::Output, F>;
  void* memory = allocate_task_block(sizeof(Block), alignof(Block));
  try {
    return ::new (memory) Block(std::move(future));
  } catch (...) {
    free_task_block(memory, sizeof(Block), alignof(Block));
    throw;
  }
}

}  // namespace detail

// The task blocks that the threads' caches keep for their next tasks, on
// every live thread: memory taken from the general allocator that no task
// holds, given back when its thread ends. Always 0 where blocks are not
// cached (under the address sanitizer).
[[nodiscard]] std::size_t cached_task_blocks() noexcept;

// The handle of a task spawned on a pool or a thread executor, or of a job of
// the blocking pool. Dropping the handle cancels the task when it has not
// started yet; a closure task that already runs goes on to completion, an
// async task (spawned from a future) ends at its next suspension point.
// `detach` gives the task up so that it runs without a handle.
//
// A task is itself a future of its value: polled from another async task, it
// is ready once the task finished and wakes the polling task when it does.
template <class T>
class Task {
 public:
  using Output = T;

  Task() noexcept = default;
  explicit Task(detail::TaskOutcome<T>* block) noexcept : block_(block) {}
  Task(Task&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  [[nodiscard]] bool valid() const noexcept { return block_ != nullptr; }

  // True once the task ran to its end (or was cancelled).
  [[nodiscard]] bool is_finished() const noexcept { return block_->finished(); }

  // Lets the task run to completion without a handle.
  void detach() noexcept {
    if (block_) detail::release(std::exchange(block_, nullptr), detail::HANDLE_REF);
  }

  // Cancels the task when it is not running (queued, or an async task waiting
  // for a wake-up); answers whether it did. An async task being polled is
  // cancelled when that poll answers pending.
  bool cancel() noexcept { return block_ && detail::try_cancel(block_, true); }

  // Blocks until the task ran to its end or was cancelled, keeping the handle
  // and the outcome. An async task's future is gone by then. Never wait on a
  // pool worker for a task that may need that worker.
  void wait() const noexcept {
    if (block_) detail::wait_finished(block_);
  }

  // Blocks until the task finished and takes its value; raises the exception
  // the task threw. Panics when the task was cancelled before it ran. The
  // handle is empty afterwards. Never join on a pool worker a task that may
  // need that worker.
  T join() {
    detail::wait_finished(block_);
    return take_finished();
  }

  // As a future: ready with the value once the task finished (the exception
  // it threw, or the cancellation panic, leaves the poll); the handle is
  // empty afterwards.
  Poll<T> poll(Context& cx) {
    assert(block_ && "a task was polled after it was ready");
    if (!detail::poll_finished(block_, cx.waker())) return PENDING;
    if constexpr (std::is_void_v<T>) {
      take_finished();
      return Poll<void>::ready();
    } else {
      return Poll<T>(take_finished());
    }
  }

 private:
  struct Holder {
    detail::TaskOutcome<T>* block;
    ~Holder() { detail::release_finished(block); }
  };

  T take_finished() {
    Holder hold{std::exchange(block_, nullptr)};
    if (hold.block->phase() == detail::TaskState::Cancelled) detail::panic_cancelled();
    return hold.block->take();
  }

  void reset() noexcept {
    if (block_) detail::drop_handle(std::exchange(block_, nullptr));
  }

  detail::TaskOutcome<T>* block_ = nullptr;
};

}  // namespace kelvra_tasks
