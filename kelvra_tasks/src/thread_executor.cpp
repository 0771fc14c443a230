/*
 * Gives a thread a queue of its own: tasks may be scheduled from other threads, while a ticker to
 * run them is handed out only on the owner. The queue links tasks through their next field in
 * arrival order, and scheduling unparks the owner. Once closed, a queue abandons new tasks instead
 * of keeping them.
 */
#include "kelvra_tasks/thread_executor.hpp"

#include "runtime.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace kelvra_tasks {

namespace detail {

ThreadQueue::ThreadQueue() : owner(std::this_thread::get_id()), owner_parker_(this_thread().parker) {}

void ThreadQueue::schedule(TaskHeader* task) {
  task->next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      if (tail_) {
        tail_->next = task;
      } else {
        head_ = task;
      }
      tail_ = task;
      queued_.fetch_add(1, std::memory_order_release);
      // Null now means accepted; abandoning and unparking both happen after the lock is released.
      task = nullptr;
    }
  }
  if (task) {
    // The owner thread has ended: nobody will ever run it.
    abandon(task);
    return;
  }
  owner_parker_->unpark();
}

bool ThreadQueue::run_one() noexcept {
  if (queued_.load(std::memory_order_acquire) == 0) return false;
  TaskHeader* task;
  {
    std::lock_guard lock(mutex_);
    task = head_;
    if (!task) return false;
    head_ = task->next;
    if (!head_) tail_ = nullptr;
    queued_.fetch_sub(1, std::memory_order_relaxed);
  }
  // Runs outside the lock, so the task can schedule onto this same queue.
  execute(task);
  return true;
}

void ThreadQueue::close() noexcept {
  TaskHeader* task;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    task = std::exchange(head_, nullptr);
    tail_ = nullptr;
    queued_.store(0, std::memory_order_relaxed);
  }
  while (task) {
    // Read first, because the task may be gone once abandoned.
    TaskHeader* next = task->next;
    abandon(task);
    task = next;
  }
}

}  // namespace detail

ThreadExecutor::ThreadExecutor() : queue_(std::make_shared<detail::ThreadQueue>()) {
  auto& owned = detail::this_thread().owned_queues;
  // Entries of queues that no longer exist are dropped here, so the list does not grow with every
  // executor ever made.
  std::erase_if(owned, [](const std::weak_ptr<detail::ThreadQueue>& q) { return q.expired(); });
  owned.push_back(queue_);
}

ThreadExecutor::~ThreadExecutor() { queue_->close(); }

std::optional<ThreadExecutorTicker> ThreadExecutor::ticker() const {
  if (!is_owned_by_current_thread()) return std::nullopt;
  return ThreadExecutorTicker(this);
}

bool ThreadExecutor::is_owned_by_current_thread() const noexcept {
  return queue_->owner == std::this_thread::get_id();
}

void ThreadExecutor::schedule(detail::TaskHeader* task) const { queue_->schedule(task); }
bool ThreadExecutor::run_one() const { return queue_->run_one(); }
bool ThreadExecutor::has_tasks() const noexcept { return queue_->has_tasks(); }
void ThreadExecutor::close() const { queue_->close(); }

bool ThreadExecutorTicker::try_tick() const { return executor_->run_one(); }

void ThreadExecutorTicker::tick() const {
  detail::Parker* parker = detail::this_thread().parker;
  while (!executor_->run_one()) {
    // The parker may be woken for other reasons, so the loop tries again until one task has run.
    if (!executor_->has_tasks()) parker->park();
  }
}

}  // namespace kelvra_tasks
