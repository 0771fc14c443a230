/*
 * Implements the task life cycle, thread parking and the per-thread context. A compare-exchange
 * from kQueued decides whether execute or try_cancel owns a task; the winner consumes the callable
 * and publishes the final state, which wakes waiters. Executor and handle each drop one reference,
 * and the last drop frees the block. Each thread's context lends it a parker and holds its local
 * queue until the thread ends.
 */
#include "kelvra_tasks/task.hpp"

#include "runtime.hpp"

#include "platform/base/panic.hpp"

#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelvra_tasks::detail {

// ---- parker ---------------------------------------------------------------

void Parker::park() noexcept {
  // A token present: consume it and go on.
  if (state_.fetch_sub(1, std::memory_order_acquire) == kNotified) return;
  // The state was empty and is now kParked (0 to -1). The loop absorbs wake-ups that bring no
  // token; only swapping 1 for 0 ends it.
  for (;;) {
    state_.wait(kParked, std::memory_order_acquire);
    int expected = kNotified;
    if (state_.compare_exchange_strong(expected, kEmpty, std::memory_order_acquire)) return;
  }
}

void Parker::unpark() noexcept {
  // Tokens do not add up: two calls before a park still leave 1. The notify is needed only if the
  // owner had already announced its sleep.
  if (state_.exchange(kNotified, std::memory_order_release) == kParked) state_.notify_one();
}

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

namespace {

// Parkers are handed out to threads and taken back when they end; none is
// ever freed (see Parker). The registry itself is never destroyed either, so
// threads that outlive static destruction can still give theirs back.
class ParkerRegistry {
 public:
  Parker* acquire() {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      Parker* p = free_.back();
      free_.pop_back();
      return p;
    }
    // all_ owns the parkers through pointers, so their addresses survive growth of the vector.
    all_.push_back(std::make_unique<Parker>());
    return all_.back().get();
  }
  void give_back(Parker* p) {
    std::lock_guard lock(mutex_);
    free_.push_back(p);
  }

  static ParkerRegistry& instance() {
    // Placement new into raw static storage means no destructor is registered for exit.
    alignas(ParkerRegistry) static unsigned char storage[sizeof(ParkerRegistry)];
    static ParkerRegistry* registry = ::new (static_cast<void*>(storage)) ParkerRegistry();
    return *registry;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Parker>> all_;
  std::vector<Parker*> free_;
};

void publish(TaskHeader* task, TaskState state) noexcept {
  // Callers keep their reference until this returns, so the block outlives the notify even if a
  // woken waiter drops its own at once.
  Parker* waiter = task->waiter;
  task->state.store(state, std::memory_order_release);
  if (waiter) waiter->unpark();
  task->state.notify_all();
}

}  // namespace

// ---- task blocks ----------------------------------------------------------

void release(TaskHeader* task) noexcept {
  // The acquire-release order lets the last holder see the other's writes before it destroys the
  // block.
  if (task->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) task->vtable->destroy(task);
}

bool try_cancel(TaskHeader* task) noexcept {
  std::uint32_t expected = kQueued;
  // Claim the task first so that the callable is gone once anyone sees it
  // cancelled.
  if (!task->state.compare_exchange_strong(expected, kRunning, std::memory_order_acquire)) return false;
  task->vtable->drop_callable(task);
  publish(task, kCancelled);
  return true;
}

void abandon(TaskHeader* task) noexcept {
  try_cancel(task);
  release(task);
}

void execute(TaskHeader* task) noexcept {
  std::uint32_t expected = kQueued;
  if (task->state.compare_exchange_strong(expected, kRunning, std::memory_order_acquire)) {
    task->vtable->run(task);
    publish(task, kDone);
  }
  // Dropped even when the claim failed, since a cancelled task still sits in its queue with the
  // executor's reference.
  release(task);
}

void wait_finished(TaskHeader* task) noexcept {
  for (;;) {
    const std::uint32_t s = task->state.load(std::memory_order_acquire);
    // Relies on kDone and kCancelled being the two highest states. A change from queued to running
    // just goes round again.
    if (s >= kDone) return;
    task->state.wait(s, std::memory_order_acquire);
  }
}

void panic_cancelled() { platform::base::panic("Failed to catch panic!"); }

// ---- local queue ----------------------------------------------------------

void LocalQueue::push(TaskHeader* task) noexcept {
  task->next = nullptr;
  if (tail_) {
    tail_->next = task;
  } else {
    head_ = task;
  }
  tail_ = task;
}

bool LocalQueue::run_one() noexcept {
  TaskHeader* task = head_;
  if (!task) return false;
  // Unlinked before running, because execute may free the block and the task may push onto this
  // same queue.
  head_ = task->next;
  if (!head_) tail_ = nullptr;
  execute(task);
  return true;
}

void LocalQueue::abandon_all() noexcept {
  while (TaskHeader* task = head_) {
    head_ = task->next;
    abandon(task);
  }
  tail_ = nullptr;
}

// ---- thread context -------------------------------------------------------

ThreadContext::ThreadContext() : parker(ParkerRegistry::instance().acquire()) {}

ThreadContext::~ThreadContext() {
  executor.reset();
  for (const std::weak_ptr<ThreadQueue>& q : owned_queues) {
    // Queues already gone fail to lock and need no closing.
    if (std::shared_ptr<ThreadQueue> queue = q.lock()) queue->close();
  }
  local.abandon_all();
  // Goes last: from here on another thread may own the parker.
  ParkerRegistry::instance().give_back(parker);
}

const std::shared_ptr<ThreadExecutor>& ThreadContext::thread_executor() {
  if (!executor) executor = std::make_shared<ThreadExecutor>();
  return executor;
}

ThreadContext& this_thread() noexcept {
  // Built on a thread's first call, which also acquires its parker, and destroyed when that thread
  // ends.
  thread_local ThreadContext context;
  return context;
}

void local_schedule(TaskHeader* task) { this_thread().local.push(task); }

}  // namespace kelvra_tasks::detail
