#include "kelvra_tasks/usages.hpp"

#include "runtime.hpp"

#include "platform/base/panic.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace kelvra_tasks {

namespace detail {

TaskPool& global_get_or_init(GlobalPoolCell& cell, const std::function<TaskPool()>& maker) {
  if (TaskPool* pool = cell.pool.load(std::memory_order_acquire)) return *pool;
  std::lock_guard lock(cell.mutex);
  if (TaskPool* pool = cell.pool.load(std::memory_order_relaxed)) return *pool;
  // Stored for the rest of the process: the cell never releases its pool.
  TaskPool* pool = std::make_unique<TaskPool>(maker()).release();
  cell.pool.store(pool, std::memory_order_release);
  return *pool;
}

TaskPool& global_get(GlobalPoolCell& cell) {
  if (TaskPool* pool = cell.pool.load(std::memory_order_acquire)) return *pool;
  platform::base::panic(fmt::format(
      "The {} has not been initialized yet. Please call {}::get_or_init beforehand.", cell.name, cell.name));
}

}  // namespace detail

void tick_global_task_pools_on_main_thread() {
  // A missing pool panics with its own message, checked in this order.
  (void)ComputeTaskPool::get();
  (void)AsyncComputeTaskPool::get();
  (void)IoTaskPool::get();
  detail::LocalQueue& local = detail::this_thread().local;
  // One try-tick per pool on each pass; the three reach the same executor.
  for (int pass = 0; pass < 100; ++pass) {
    for (int pool = 0; pool < 3; ++pool) local.run_one();
  }
}

}  // namespace kelvra_tasks
