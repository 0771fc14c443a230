#pragma once

// The blocking pool: a few threads of their own, apart from the task pools,
// for calls that block (the file system's). A task pool's workers hand such a
// call to it with `unblock` and await the answer, so that they never block.

#include "kelvra_tasks/task.hpp"

#include <utility>

namespace kelvra_tasks {

namespace detail {
// Queues a job on the process's blocking pool, taking over the queue's
// reference; starts a thread when every thread is busy and the pool has room.
// Panics with "Failed to spawn thread." when the pool has no thread and
// cannot start one.
void blocking_schedule(TaskHeader* job);
}  // namespace detail

// Runs `f` on the blocking pool and answers its job: a `Task`, which is a
// future of f's result (await it from an async task, or `block_on` it). The
// exception f throws is kept and raised when the result is taken, as `join`
// and the ready poll do. Polling never blocks.
//
// Dropping the job before it started disarms it: f is destroyed (exactly
// once, on the dropping thread) and never runs. Dropped while f runs, the job
// runs to its end and its result is discarded. `detach` lets it run without
// a handle.
//
// The pool starts its threads on demand, when a job arrives while all of
// them are busy, up to twice the available parallelism (at least 4, at most
// 16); a thread idle for 5 seconds ends. Threads are named "Blocking Pool (n)".
template <class F>
Task<detail::TaskResult<F>> unblock(F&& f) {
  auto* block = detail::make_task<detail::TaskResult<F>>(std::forward<F>(f));
  Task<detail::TaskResult<F>> job(block);
  detail::blocking_schedule(block);
  return job;
}

}  // namespace kelvra_tasks
