/*
 * Runs blocking jobs on detached threads that start on demand and end when idle.
 * `blocking_schedule` passes a job to the global pool, whose `schedule` links it at the tail and
 * wakes or starts a thread as needed; `thread_loop` takes jobs from the head. The queue, the
 * counters and the taken indexes are guarded by `mutex_`, which is released while a job runs.
 * Detached threads cannot be joined, so the destructor waits for `threads_` to reach zero instead.
 */
#include "kelvra_tasks/blocking.hpp"

#include "blocking_pool.hpp"
#include "runtime.hpp"

#include "platform/base/panic.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace kelvra_tasks::detail {

namespace {

constexpr std::chrono::milliseconds BLOCKING_IDLE_TIME{5000};

struct BlockingThreadStart {
  BlockingPool* pool;
  std::size_t index;
};

}  // namespace

void* blocking_thread_entry(void* arg) {
  std::unique_ptr<BlockingThreadStart> start(static_cast<BlockingThreadStart*>(arg));
  start->pool->thread_loop(start->index);
  return nullptr;
}

BlockingPool::BlockingPool(Settings settings)
    : settings_(std::move(settings)), index_taken_(settings_.max_threads, false) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
  // The threads ran every queued job before they ended; nothing is left
  // unless a start failed.
  while (TaskHeader* job = pop_locked()) abandon(job);
}

std::size_t BlockingPool::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_;
}

TaskHeader* BlockingPool::pop_locked() noexcept {
  TaskHeader* job = head_;
  if (!job) return nullptr;
  head_ = job->next.load(std::memory_order_relaxed);
  if (!head_) tail_ = nullptr;
  --queued_;
  return job;
}

void BlockingPool::schedule(TaskHeader* job) {
  std::unique_lock lock(mutex_);
  job->next.store(nullptr, std::memory_order_relaxed);
  if (tail_) {
    tail_->next.store(job, std::memory_order_relaxed);
  } else {
    head_ = job;
  }
  tail_ = job;
  ++queued_;
  if (idle_ > 0) work_.notify_one();
  // A notified thread counts in `idle_` until it has the lock again, so all waiting jobs are
  // compared with it: 2 queued and 1 idle starts a thread, 1 queued and 1 idle does not.
  if (queued_ <= idle_ || threads_ >= settings_.max_threads) return;

  // A free index exists, since each counted thread holds one and `threads_` is below
  // `max_threads`.
  const auto free_index = std::find(index_taken_.begin(), index_taken_.end(), false);
  const auto index = static_cast<std::size_t>(free_index - index_taken_.begin());
  *free_index = true;
  // Counted before the lock is released, so that concurrent calls keep to the limit and the
  // destructor waits for a thread still starting.
  ++threads_;
  lock.unlock();

  auto start = std::make_unique<BlockingThreadStart>(BlockingThreadStart{this, index});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread{};
  const int err = pthread_create(&thread, &attr, &blocking_thread_entry, start.get());
  pthread_attr_destroy(&attr);
  if (err == 0) {
    start.release();  // the thread owns it now
    return;
  }

  lock.lock();
  --threads_;
  index_taken_[index] = false;
  // With a thread left, the queued jobs still run.
  if (threads_ != 0) return;
  // No thread is left to run these jobs: they are unlinked under the lock and abandoned after its
  // release.
  std::vector<TaskHeader*> stranded;
  while (TaskHeader* queued = pop_locked()) stranded.push_back(queued);
  if (threads_ == 0) ended_.notify_all();
  lock.unlock();
  for (TaskHeader* queued : stranded) abandon(queued);
  platform::base::panic(fmt::format("Failed to spawn thread.: {} (os error {})", std::strerror(err), err));
}

void BlockingPool::thread_loop(std::size_t index) {
  name_current_thread(fmt::format("{} ({})", settings_.name, index));
  std::unique_lock lock(mutex_);
  for (;;) {
    if (TaskHeader* job = pop_locked()) {
      lock.unlock();
      // A disarmed job is only released; a failing one keeps its exception.
      execute(job);
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    // A timeout checks the predicate once more, so a job queued at that moment is still taken.
    const bool woken = work_.wait_for(lock, settings_.idle_time, [this] { return head_ || stopping_; });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  index_taken_[index] = false;
  // The pool may be destroyed as soon as the lock is released.
  if (threads_ == 0) ended_.notify_all();
}

// A parallelism of 1 gives 2, raised to 4; 6 gives 12; 12 gives 24, cut to 16.
std::size_t BlockingPool::default_max_threads() noexcept {
  return std::clamp<std::size_t>(2 * available_parallelism(), 4, 16);
}

BlockingPool& BlockingPool::global() {
  // Never destroyed: its threads may serve until the process ends.
  alignas(BlockingPool) static unsigned char storage[sizeof(BlockingPool)];
  static BlockingPool* pool = ::new (static_cast<void*>(storage))
      BlockingPool(Settings{default_max_threads(), BLOCKING_IDLE_TIME, "Blocking Pool"});
  return *pool;
}

void blocking_schedule(TaskHeader* job) { BlockingPool::global().schedule(job); }

}  // namespace kelvra_tasks::detail
