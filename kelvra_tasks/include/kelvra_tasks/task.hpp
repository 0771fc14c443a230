#pragma once

#include <atomic>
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

// Life of a task: queued, then either running and done, or cancelled before
// it started. Exactly one of "run" and "cancel" wins the claim on a queued task.
enum TaskState : std::uint32_t { kQueued = 0, kRunning = 1, kDone = 2, kCancelled = 3 };

struct TaskHeader;

struct TaskVTable {
  // Runs the callable once, stores its value or the exception it threw, and
  // destroys the callable.
  void (*run)(TaskHeader*) noexcept;
  // Destroys the callable without running it.
  void (*drop_callable)(TaskHeader*) noexcept;
  // Destroys the stored outcome and frees the block.
  void (*destroy)(TaskHeader*) noexcept;
};

// The type-erased head of a task block. One heap block per task holds this
// header, the callable and the slot for its outcome. Two references exist
// from the start: the executor queue the task sits in, and its handle (a
// `Task` or the spawned-task list of a scope).
struct TaskHeader {
  explicit TaskHeader(const TaskVTable* vt) noexcept : vtable(vt) {}
  TaskHeader(const TaskHeader&) = delete;
  TaskHeader& operator=(const TaskHeader&) = delete;

  std::atomic<std::uint32_t> state{kQueued};
  std::atomic<std::uint32_t> refs{2};
  const TaskVTable* vtable;
  // Link in the executor queue that holds the task.
  TaskHeader* next = nullptr;
  // Link in the spawned-task list of the scope that owns the task.
  std::atomic<TaskHeader*> scope_next{nullptr};
  // Woken when the task finishes or is cancelled (the thread waiting in the
  // task's scope); null for tasks outside a scope.
  Parker* waiter = nullptr;
};

// Drops one reference; the last one frees the block.
void release(TaskHeader* task) noexcept;
// Claims a queued task for cancellation and destroys its callable. Answers
// false when the task already started, finished or was cancelled.
bool try_cancel(TaskHeader* task) noexcept;
// Cancels a queued task that its executor gives up (executor torn down),
// wakes whoever waits for it, and drops the executor's reference.
void abandon(TaskHeader* task) noexcept;
// Runs a task taken from an executor queue (unless it was cancelled), publishes
// its outcome and drops the executor's reference.
void execute(TaskHeader* task) noexcept;
// Blocks until the task is done or cancelled.
void wait_finished(TaskHeader* task) noexcept;
// Raises the panic of a task that ended without an outcome.
[[noreturn]] void panic_cancelled();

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
  explicit TaskBlock(F&& f) : TaskOutcome<T>(&kVTable) { ::new (static_cast<void*>(&fn)) F(std::move(f)); }
  explicit TaskBlock(const F& f) : TaskOutcome<T>(&kVTable) { ::new (static_cast<void*>(&fn)) F(f); }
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
    }
    self->fn.~F();
  }
  static void drop_callable(TaskHeader* h) noexcept { static_cast<TaskBlock*>(h)->fn.~F(); }
  static void destroy(TaskHeader* h) noexcept { delete static_cast<TaskBlock*>(h); }

  static constexpr TaskVTable kVTable{&run, &drop_callable, &destroy};

  union {
    F fn;
  };
};

template <class F>
using TaskResult = std::invoke_result_t<std::decay_t<F>&&>;

// Allocates the block of a task producing T from callable f.
template <class T, class F>
TaskOutcome<T>* make_task(F&& f) {
  using Fn = std::decay_t<F>;
  return new TaskBlock<T, Fn>(std::forward<F>(f));
}

}  // namespace detail

// The handle of a task spawned on a pool or a thread executor. Dropping the
// handle cancels the task when it has not started yet; a task that already
// runs goes on to completion. `detach` gives the task up so that it runs
// without a handle.
template <class T>
class Task {
 public:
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

  // True once the task ran to its end (or was cancelled by its executor).
  [[nodiscard]] bool is_finished() const noexcept {
    return block_->state.load(std::memory_order_acquire) >= detail::kDone;
  }

  // Lets the task run to completion without a handle.
  void detach() noexcept {
    if (block_) detail::release(std::exchange(block_, nullptr));
  }

  // Cancels the task when it has not started; answers whether it did.
  bool cancel() noexcept { return block_ && detail::try_cancel(block_); }

  // Blocks until the task finished and takes its value; raises the exception
  // the task threw. Panics when the task was cancelled before it ran. The
  // handle is empty afterwards.
  T join() {
    detail::wait_finished(block_);
    Holder hold{std::exchange(block_, nullptr)};
    if (hold.block->state.load(std::memory_order_acquire) == detail::kCancelled) detail::panic_cancelled();
    return hold.block->take();
  }

 private:
  struct Holder {
    detail::TaskOutcome<T>* block;
    ~Holder() { detail::release(block); }
  };

  void reset() noexcept {
    if (block_) {
      detail::try_cancel(block_);
      detail::release(std::exchange(block_, nullptr));
    }
  }

  detail::TaskOutcome<T>* block_ = nullptr;
};

}  // namespace kelvra_tasks
