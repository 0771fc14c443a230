#pragma once

// The pool of blocking threads behind `unblock`.

#include "kelvra_tasks/task.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace kelvra_tasks::detail {

// A FIFO of jobs (closure task blocks, linked through `next`) served by
// threads started on demand: a job that arrives while more jobs wait than
// threads are idle starts one more thread, up to `max_threads`. An idle
// thread waits on a condition and ends after `idle_time` without work. A
// job dropped before it ran stays queued, disarmed, and is skipped.
//
// The process's pool (`global`) is never destroyed. Destroying another pool
// lets its threads finish the queued jobs, then waits for them to end.
class BlockingPool {
 public:
  struct Settings {
    std::size_t max_threads;
    std::chrono::milliseconds idle_time;
    std::string name;
  };

  explicit BlockingPool(Settings settings);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Takes over the queue's reference of the job. Panics when the pool has no
  // thread and cannot start one.
  void schedule(TaskHeader* job);
  [[nodiscard]] std::size_t thread_count();

  static BlockingPool& global();
  // Twice the available parallelism, at least 4, at most 16.
  [[nodiscard]] static std::size_t default_max_threads() noexcept;

 private:
  friend void* blocking_thread_entry(void* arg);
  void thread_loop(std::size_t index);
  TaskHeader* pop_locked() noexcept;

  const Settings settings_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable ended_;
  TaskHeader* head_ = nullptr;
  TaskHeader* tail_ = nullptr;
  std::size_t queued_ = 0;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  // Which name indexes the running threads use, so that names stay in range.
  std::vector<bool> index_taken_;
  bool stopping_ = false;
};

}  // namespace kelvra_tasks::detail
