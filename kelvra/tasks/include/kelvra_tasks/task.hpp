#pragma once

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

// The phase of a task: queued, then either running and done, or cancelled
// before it started. Exactly one of "run" and "cancel" wins the claim on a
// queued task (Queued -> Running); a cancel then ends it as Cancelled.
enum class TaskState : std::uint32_t { Queued = 0, Running = 1, Done = 2, Cancelled = 3 };

// The state word of a task packs the phase with the two references to the
// block and the join flag, so that finishing a task, dropping the executor's
// reference and learning whether anybody must be woken is one atomic step.
inline constexpr std::uint32_t PHASE_MASK = 3;
// Held by the executor queue the task sits in, until it ran or was dropped.
inline constexpr std::uint32_t QUEUE_REF = 4;
// Held by the task's handle: a `Task` or the spawned-task list of a scope.
inline constexpr std::uint32_t HANDLE_REF = 8;
// A thread waits in `Task::join` on `joiner` and must be woken.
inline constexpr std::uint32_t JOIN_WAITER = 16;

[[nodiscard]] constexpr TaskState phase_of(std::uint32_t word) noexcept {
  return static_cast<TaskState>(word & PHASE_MASK);
}
[[nodiscard]] constexpr bool is_finished_word(std::uint32_t word) noexcept {
  return (word & PHASE_MASK) >= static_cast<std::uint32_t>(TaskState::Done);
}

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
  // Link in the thread executor queue or local queue that holds the task.
  std::atomic<TaskHeader*> next{nullptr};
  // The thread waiting in the task's scope, woken when the task ends; set
  // before the task is queued, null for tasks outside a scope.
  Parker* scope_waiter = nullptr;
  // The thread waiting in `join`; written before JOIN_WAITER is set.
  Parker* joiner = nullptr;
  // Link in the list of tasks spawned into a scope from other threads than
  // the scope's own.
  TaskHeader* scope_link = nullptr;
};

// Drops one reference (QUEUE_REF or HANDLE_REF); the last one frees the block.
void release(TaskHeader* task, std::uint32_t ref) noexcept;
// Drops the handle's reference to a finished task.
void release_finished(TaskHeader* task) noexcept;
// Claims a queued task for cancellation and destroys its callable. Answers
// false when the task already started, finished or was cancelled.
bool try_cancel(TaskHeader* task) noexcept;
// Cancels a queued task that its executor gives up (executor torn down),
// wakes whoever waits for it, and drops the executor's reference.
void abandon(TaskHeader* task) noexcept;
// Runs a task taken from an executor queue (unless it was cancelled), publishes
// its outcome and drops the executor's reference.
void execute(TaskHeader* task) noexcept;
// Blocks until the task is done or cancelled (the caller holds the handle).
void wait_finished(TaskHeader* task) noexcept;
// Raises the panic of a task that ended without an outcome.
[[noreturn]] void panic_cancelled();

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
    }
    self->fn.~F();
  }
  static void drop_callable(TaskHeader* h) noexcept { static_cast<TaskBlock*>(h)->fn.~F(); }
  static void destroy(TaskHeader* h) noexcept {
    auto* self = static_cast<TaskBlock*>(h);
    self->~TaskBlock();
    free_task_block(self, sizeof(TaskBlock), alignof(TaskBlock));
  }

  static constexpr TaskVTable VTABLE{&run, &drop_callable, &destroy};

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
  [[nodiscard]] bool is_finished() const noexcept { return block_->finished(); }

  // Lets the task run to completion without a handle.
  void detach() noexcept {
    if (block_) detail::release(std::exchange(block_, nullptr), detail::HANDLE_REF);
  }

  // Cancels the task when it has not started; answers whether it did.
  bool cancel() noexcept { return block_ && detail::try_cancel(block_); }

  // Blocks until the task finished and takes its value; raises the exception
  // the task threw. Panics when the task was cancelled before it ran. The
  // handle is empty afterwards.
  T join() {
    detail::wait_finished(block_);
    Holder hold{std::exchange(block_, nullptr)};
    if (hold.block->phase() == detail::TaskState::Cancelled) detail::panic_cancelled();
    return hold.block->take();
  }

 private:
  struct Holder {
    detail::TaskOutcome<T>* block;
    ~Holder() { detail::release_finished(block); }
  };

  void reset() noexcept {
    if (block_) {
      detail::try_cancel(block_);
      detail::release(std::exchange(block_, nullptr), detail::HANDLE_REF);
    }
  }

  detail::TaskOutcome<T>* block_ = nullptr;
};

}  // namespace kelvra_tasks
