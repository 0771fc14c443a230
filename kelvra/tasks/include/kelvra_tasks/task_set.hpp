#pragma once

#include "kelvra_tasks/task.hpp"

#include <mutex>
#include <vector>

namespace kelvra_tasks {

// The tasks an owner starts and does not await (a save, a folder load), kept
// so that the owner can end them before what they use goes away. A task that
// ended is forgotten at the next `add`.
//
//   tasks.add(IoTaskPool::get().spawn_future(save(...)));
//   ...
//   tasks.stop();  // in the owner's teardown
class TaskSet {
 public:
  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  // Cancels the tasks still kept, without waiting for them.
  ~TaskSet() = default;

  // Keeps `task` until it ends. Once the set is stopped, cancels it and waits
  // for it instead: a task started while its owner goes away does not outlive
  // the owner either.
  void add(Task<void> task);

  // Cancels every kept task that has not begun or waits for a wake-up, lets a
  // task being polled end at the poll's return, and waits until none of them
  // runs; the futures of async tasks are gone when it returns. Runs nothing
  // itself, so it may be called on any thread that none of the tasks waits
  // for and that holds nothing they need.
  void stop() noexcept;

  [[nodiscard]] bool stopped() const;

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::vector<Task<void>> tasks_;
};

// Cancels each task as `TaskSet::stop` does and waits until none of them runs.
void cancel_and_wait(std::vector<Task<void>>& tasks) noexcept;

}  // namespace kelvra_tasks
