#pragma once

// A scope's side of its tasks: how a spawn is listed in its scope and handed
// to the runners, how the scope collects its tasks, and how a closing scope
// cancels what is left and waits for what still runs. Written once over the
// scope's view (`Env`, see each function): ScopeCore runs it on its own list,
// its pool and its task blocks, and a test runs the very same steps on lists,
// queues and tasks of its own under its scheduler, with the pool's run
// queues, offers and sleep protocol (run_queues.hpp, sleep_protocol.hpp) and
// the task word's steps (task_word.hpp) beside them.
//
// The rules:
// - A task is listed in its scope before any runner can see it, whoever
//   spawns it: a runner may run it at once, and its end must find it listed.
// - A spawn from another thread than the scope's goes onto a lock-free stack
//   with a sequentially consistent push, then wakes the scope's waiting
//   thread when it sleeps for listings (a scope that keeps to itself runs
//   what is listed; a closing one cancels it). The waiting thread announces
//   that sleep before it looks at the stack once more, so one of the two sees
//   the other.
// - From its listing on, a task may be run, cancelled or collected by others,
//   and the scope may end: a spawn from another thread reads what it needs of
//   the scope before the listing, and holds the block of a task it goes on to
//   offer.
// - A closing scope cancels every listed task nobody started, then collects
//   in list order, waiting for each that runs; a listing meanwhile starts the
//   next round, until a round finds nothing new.

#include "kelvra_tasks/task_pool.hpp"

#include <atomic>
#include <cstddef>

namespace kelvra_tasks::detail {

// Pushes a task onto a scope's stack of spawns from other threads, linked
// through the task's `scope_link`.
template <class Atomic, class Task>
void push_foreign(Atomic& top, Task* task) noexcept {
  Task* below = top.load(std::memory_order_relaxed);
  do {
    task->scope_link = below;
  } while (!top.compare_exchange_weak(below, task, std::memory_order_seq_cst, std::memory_order_relaxed));
}

// Takes the whole stack; answers its tasks in push order, linked through
// `scope_link`.
template <class Atomic, class Task>
Task* take_foreign(Atomic& top) noexcept {
  if (top.load(std::memory_order_relaxed) == nullptr) return nullptr;
  Task* newest = top.exchange(nullptr, std::memory_order_acquire);
  Task* oldest = nullptr;
  while (newest != nullptr) {
    Task* below = newest->scope_link;
    newest->scope_link = oldest;
    oldest = newest;
    newest = below;
  }
  return oldest;
}

// A spawn into the scope, from any thread while the scope is open. `Env`:
//   on_scope_thread()   whether the caller is the scope's own thread
//   holds(target)       whether the task stays in the list, in no executor
//                       (a scope that keeps to itself)
//   offers()            whether its held pool tasks are offered to the
//                       pool's runners
//   prepare(task, held, async)  makes the task the scope's (and lists an
//                       async one with its pool), before anybody sees it
//   list_own(task)      lists it, on the scope's thread
//   list_foreign(task)  lists it, on another thread (see push_foreign)
//   after_listing(target)  what a spawn from another thread needs once the task
//                       is listed, read from the scope before: `retain`,
//                       `release` (a reference held across the offer),
//                       `wake_for_listing`, `offer` and `hand_over`
//   offer(task), hand_over(task, target)  the same on the scope's thread
template <class Env, class Task>
void scope_spawn(const Env& env, Task* task, SpawnTarget target, bool async) {
  const bool held = env.holds(target);
  env.prepare(task, held, async);
  const bool offered = held && target == SpawnTarget::Pool && env.offers();
  if (env.on_scope_thread()) [[likely]] {
    env.list_own(task);
    if (offered) {
      env.offer(task);
    } else if (!held) {
      env.hand_over(task, target);
    }
    return;
  }
  const auto after = env.after_listing(target);
  if (offered) after.retain(task);
  env.list_foreign(task);
  after.wake_for_listing();
  if (offered) {
    after.offer(task);
    after.release(task);
  } else if (!held) {
    after.hand_over(task, target);
  }
}

// The oldest uncollected task once it has finished, or null once every
// listed task has been collected. `Env` (on the scope's thread):
//   gather()            folds in the spawns of other threads
//   size(), cursor()    the listed count, the next position to collect (a
//                       reference)
//   take(i)             clears the position as it answers its task
//   finished(task)
//   wait_for(task)      runs work until the task has finished
//   look_ahead()        prepares the tasks collected next
template <class Env>
auto* scope_next_finished(Env& env) {
  env.gather();
  std::size_t& cursor = env.cursor();
  if (cursor == env.size()) return decltype(env.take(cursor)){nullptr};
  auto* front = env.take(cursor);
  if (!env.finished(front)) env.wait_for(front);
  ++cursor;
  env.look_ahead();
  return front;
}

// Cancels every listed task nobody started and waits until none of them
// runs. `Env`, beside gather, size, cursor and take as above:
//   peek(i)             the task at a position, null once taken
//   cancel(task)        claims a task nobody started and drops its work (an
//                       async task being polled ends when that poll answers
//                       pending); answers whether it did
//   finished(task)
//   release(task)       gives back the list's reference to a finished task
//   has_foreign()       whether spawns of other threads wait to be folded in
//   park_until(ready)   sleeps until `ready` answers true, woken by the end
//                       of any task of the scope and by any listing
template <class Env>
void scope_cancel_remaining(Env& env) {
  std::size_t& cursor = env.cursor();
  for (;;) {
    // First every task nobody started, then the running ones, oldest first:
    // a running task may wait for a later one (a blocking receive whose
    // sender that task holds), and with the waiting thread here and the
    // workers busy nobody would run it. Cancelling drops its callable, and
    // with it what it holds, so the waiting task ends.
    env.gather();
    for (std::size_t i = cursor, end = env.size(); i < end; ++i) {
      auto* task = env.peek(i);
      if (task != nullptr && env.cancel(task)) env.release(env.take(i));
    }
    // Then collect in list order, waiting for each one that runs; a listing
    // from another thread meanwhile starts the next round. A task the
    // scope's own thread listed meanwhile (the destructor of a dropped
    // callable may spawn) is cancelled here.
    bool listed_more = false;
    while (cursor != env.size()) {
      auto* task = env.peek(cursor);
      if (task != nullptr) {
        if (!env.cancel(task)) {
          env.park_until([&] { return env.finished(task) || env.has_foreign(); });
          if (!env.finished(task)) {
            listed_more = true;
            break;
          }
        }
        env.release(env.take(cursor));
      }
      ++cursor;
    }
    if (!listed_more && !env.has_foreign()) return;
  }
}

}  // namespace kelvra_tasks::detail
