#pragma once

#include "kelvra_tasks/task_pool.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>

namespace kelvra_tasks {

namespace detail {

// A process-wide once-filled cell holding one pool; a stored pool is never
// released, so its workers serve until the process ends.
struct GlobalPoolCell {
  explicit GlobalPoolCell(std::string_view pool_name) noexcept : name(pool_name) {}
  std::atomic<TaskPool*> pool{nullptr};
  std::mutex mutex;
  std::string_view name;
};

// Fills the cell through `maker` when it is empty (one caller wins a race; the
// others wait for it) and answers the stored pool.
TaskPool& global_get_or_init(GlobalPoolCell& cell, const std::function<TaskPool()>& maker);
// The stored pool; panics with the pool's "not initialized" message when empty.
TaskPool& global_get(GlobalPoolCell& cell);

template <class Derived>
class GlobalTaskPool {
 public:
  // The stored pool, created by `maker` when no pool is stored yet.
  template <class Maker>
  static TaskPool& get_or_init(Maker&& maker) {
    return global_get_or_init(cell(), std::function<TaskPool()>(std::forward<Maker>(maker)));
  }
  // The stored pool; panics when none was created.
  static TaskPool& get() { return global_get(cell()); }
  // The stored pool, or null.
  static TaskPool* try_get() noexcept { return cell().pool.load(std::memory_order_acquire); }

 private:
  static GlobalPoolCell& cell() {
    static GlobalPoolCell c{Derived::NAME};
    return c;
  }
};

}  // namespace detail

// The pool for short, parallel work: system execution, parallel queries.
struct ComputeTaskPool : detail::GlobalTaskPool<ComputeTaskPool> {
  static constexpr std::string_view NAME = "ComputeTaskPool";
  static constexpr std::string_view THREAD_NAME = "Compute Task Pool";
};

// The pool for work that may span frames (screenshot collection).
struct AsyncComputeTaskPool : detail::GlobalTaskPool<AsyncComputeTaskPool> {
  static constexpr std::string_view NAME = "AsyncComputeTaskPool";
  static constexpr std::string_view THREAD_NAME = "Async Compute Task Pool";
};

// The pool for blocking input and output (asset loading).
struct IoTaskPool : detail::GlobalTaskPool<IoTaskPool> {
  static constexpr std::string_view NAME = "IoTaskPool";
  static constexpr std::string_view THREAD_NAME = "IO Task Pool";
};

// Requires the compute, async-compute and IO pools, in that order; a missing
// one panics as its `get` does. Then makes 100 passes of three try-ticks of
// the calling thread's local executor. Never waits.
void tick_global_task_pools_on_main_thread();

}  // namespace kelvra_tasks
