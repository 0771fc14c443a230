/*
 * Holds tasks that are to be cancelled and waited for together. Both add and stop decide under one
 * mutex, so a task is either stored in time for stop to take it, or arrives later and is cancelled
 * by add itself.
 */
#include "kelvra_tasks/task_set.hpp"

#include <algorithm>
#include <utility>

namespace kelvra_tasks {

void TaskSet::add(Task<void> task) {
  if (!task.valid()) return;
  {
    const std::lock_guard lock(mutex_);
    if (!stopped_) {
      std::erase_if(tasks_, [](const Task<void>& kept) { return kept.is_finished(); });
      tasks_.push_back(std::move(task));
      return;
    }
  }
  task.cancel();
  task.wait();
}

void TaskSet::stop() noexcept {
  std::vector<Task<void>> tasks;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    // Taken out under the lock but waited for after it, so a slow task doesn't block other
    // callers.
    tasks = std::exchange(tasks_, {});
  }
  cancel_and_wait(tasks);
}

bool TaskSet::stopped() const {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

void cancel_and_wait(std::vector<Task<void>>& tasks) noexcept {
  // Every task is cancelled before the first wait, so that the running ones end together.
  for (Task<void>& task : tasks) task.cancel();
  for (const Task<void>& task : tasks) task.wait();
  tasks.clear();
}

}  // namespace kelvra_tasks
