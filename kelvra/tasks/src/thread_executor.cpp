/*
 * Queues tasks from other threads for the thread that built the executor. A producer first swings
 * tail_ to its node and then links the node behind the previous one, while the consumer follows
 * those links from head_; stub_ keeps the list from ever being without a node. Scheduling unparks
 * the owner, which tick parks while nothing is queued. Closing puts a marker in tail_, and tasks
 * scheduled after that are abandoned.
 */
#include "kelvra_tasks/thread_executor.hpp"

#include "runtime.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kelvra_tasks {

namespace detail {

ThreadQueue::ThreadQueue()
    : owner(std::this_thread::get_id()), owner_parker_(this_thread().parker), tail_(&stub_), head_(&stub_) {}

void ThreadQueue::link(TaskHeader* node) noexcept {
  node->next.store(nullptr, std::memory_order_relaxed);
  TaskHeader* prev = tail_.load(std::memory_order_relaxed);
  // A compare-and-swap loop rather than a plain exchange, so that a late producer can't overwrite
  // the closed marker.
  do {
    if (prev == closed_marker()) {
      // The owner thread has ended: nobody will ever run it.
      abandon(node);
      return;
    }
  } while (!tail_.compare_exchange_weak(prev, node, std::memory_order_seq_cst, std::memory_order_relaxed));
  prev->next.store(node, std::memory_order_release);
}

void ThreadQueue::schedule(TaskHeader* task) {
  link(task);
  owner_parker_->unpark_if_parked();
}

TaskHeader* ThreadQueue::pop() noexcept {
  TaskHeader* head = head_.load(std::memory_order_relaxed);
  TaskHeader* next = head->next.load(std::memory_order_acquire);
  if (head == &stub_) {
    if (!next) return nullptr;
    head_.store(next, std::memory_order_relaxed);
    head = next;
    next = next->next.load(std::memory_order_acquire);
  }
  if (next) {
    head_.store(next, std::memory_order_relaxed);
    return head;
  }
  // `head` looks like the last node. Unless a producer is between its swing
  // of the tail and its link, queue the stub behind it so that it can leave.
  if (tail_.load(std::memory_order_acquire) != head) return nullptr;
  // With only A queued behind the stub, head_ has moved to A and the tail is A; linking the stub
  // again gives A a successor, so head_ can move on and A can be returned.
  link(&stub_);
  next = head->next.load(std::memory_order_acquire);
  // Another producer got in before the stub and has not linked its node yet; head_ stays put for a
  // later pop.
  if (!next) return nullptr;
  head_.store(next, std::memory_order_relaxed);
  return head;
}

bool ThreadQueue::run_one() noexcept {
  TaskHeader* task = pop();
  if (!task) return false;
  execute(task);
  return true;
}

bool ThreadQueue::has_tasks() const noexcept {
  if (head_.load(std::memory_order_relaxed) != &stub_) return true;
  // Can be true while pop still returns null, as the tail moves before the link is stored; tick
  // then retries instead of parking.
  const TaskHeader* tail = tail_.load(std::memory_order_seq_cst);
  return tail != &stub_ && tail != closed_marker();
}

void ThreadQueue::close() noexcept {
  TaskHeader* last = tail_.exchange(closed_marker(), std::memory_order_acq_rel);
  if (last == closed_marker()) return;
  // Every node queued before the swap is reachable from the head once its
  // producer has linked it.
  TaskHeader* node = head_.load(std::memory_order_relaxed);
  for (;;) {
    TaskHeader* next = nullptr;
    // The successor is read before the node is abandoned, and the walk ends at `last`, not at a
    // null link.
    if (node != last) {
      while (!(next = node->next.load(std::memory_order_acquire))) std::this_thread::yield();
    }
    if (node != &stub_) abandon(node);
    if (node == last) break;
    node = next;
  }
  stub_.next.store(nullptr, std::memory_order_relaxed);
  head_.store(&stub_, std::memory_order_relaxed);
}

}  // namespace detail

ThreadExecutor::ThreadExecutor() : queue_(std::make_shared<detail::ThreadQueue>()) {
  auto& owned = detail::this_thread().owned_queues;
  std::erase_if(owned, [](const std::weak_ptr<detail::ThreadQueue>& q) { return q.expired(); });
  owned.push_back(queue_);
}

ThreadExecutor::~ThreadExecutor() { queue_->close(); }

std::optional<ThreadExecutorTicker> ThreadExecutor::ticker() const {
  // tick parks on the calling thread's parker but schedule unparks the owner's, so the two must be
  // the same thread.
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
  while (!executor_->run_one()) parker->park_unless([this] { return executor_->has_tasks(); });
}

}  // namespace kelvra_tasks
