#pragma once

// How a pool's runners go to sleep and how spawns wake them, written once over
// a synchronisation policy: the pool runs it on std::atomic, std::mutex and
// the thread's Parker, and a test runs the very same steps on atomics, a lock
// and parkers of its own, under a scheduler that tries every interleaving.
//
// `Sync` provides:
//   template <class T> using Atomic = ...;  // load, store, fetch_add, fetch_sub
//   using Mutex = ...;                      // lock, unlock
//   using Parker = ...;                     // unpark
//   static void out_of_memory() noexcept;   // never returns
//
// The word `idle_` packs the number of searching runners (awake, out of work
// and looking for some) in its low half and of sleeping ones in its high
// half. The rules, each step a sequentially consistent access of the word or
// a step under the lock:
// - A spawn makes its task visible, then reads the word: with nobody
//   searching and somebody asleep it wakes one sleeper (`notify`).
// - A woken runner counts as searching: whoever takes a sleeper off the list
//   moves it from the sleeping to the searching count in the same step.
// - A searcher that stops searching (it found work, or goes back to running
//   tasks after a wake-up) while it was the last one wakes the next sleeper
//   (`stop_searching`): the spawns that saw it searching woke nobody, and
//   counted on it to pass the search on.
// - A runner going to sleep registers first (leaving the searching count),
//   then looks at every queue once more (`register_sleeper`). Work found
//   then makes a runner that was searching a searcher again as it
//   unregisters, so the rule above still holds for it: it may be the
//   searcher some spawn counted on. (A scope's waiting thread registers
//   without having searched: no spawn counted on it.)
// Hence, whenever a task is queued and a runner sleeps, some runner searches
// or a spawn is about to read the word: no wake-up is lost. A thread counted
// as searching must not run a task before it stops searching: while it runs,
// every spawn would count on a search that is not happening.
//
// A burst (many spawns at once, see SpawnBurst) keeps the rule for each spawn
// and, as it closes, wakes in one step as many more sleepers as it has tasks
// beyond the searchers and the closing thread (`wake_for_burst`).

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "run_queues.hpp"

namespace kelvra_tasks::detail {

template <class Sync>
class SleepProtocol {
 public:
  using Parker = typename Sync::Parker;

  static constexpr std::uint64_t ONE_SEARCHING = 1;
  static constexpr std::uint64_t ONE_SLEEPING = std::uint64_t{1} << 32;
  static constexpr std::uint64_t COUNT_MASK = ONE_SLEEPING - 1;
  // No worker in particular, for `notify` and `wake_one`.
  static constexpr std::size_t ANY_WORKER = std::numeric_limits<std::size_t>::max();
  // Sleepers woken by one step of a burst.
  static constexpr std::size_t CHUNK = 64;

  // The number of workers and of CPUs the pool's threads may use.
  void set_workers(std::size_t workers, std::size_t cpus) {
    worker_parkers_.assign(workers, nullptr);
    planned_workers_ = workers;
    cpus_ = cpus;
  }
  void set_worker_parker(std::size_t index, Parker* parker) {
    const std::lock_guard lock(mutex_);
    worker_parkers_[index] = parker;
  }

  void start_searching() noexcept { idle_.fetch_add(ONE_SEARCHING, std::memory_order_seq_cst); }

  // Ends a search; the last searcher wakes the next sleeper.
  void stop_searching() noexcept {
    const std::uint64_t idle = idle_.fetch_sub(ONE_SEARCHING, std::memory_order_seq_cst);
    if ((idle & COUNT_MASK) == 1 && (idle >> 32) != 0) wake_one();
  }

  // After a spawn made its task visible: when nobody searches, wakes worker
  // `owner` (whose mailbox took the task) when it sleeps, else `waiter` when
  // it sleeps, else the sleeper that went last.
  void notify(std::size_t owner = ANY_WORKER, const Parker* waiter = nullptr) noexcept {
    const std::uint64_t idle = idle_.load(std::memory_order_seq_cst);
    if ((idle & COUNT_MASK) == 0 && (idle >> 32) != 0) wake_one(owner, waiter);
  }

  // Registers the parker as a sleeper (ending the caller's search, when
  // `searching`), then asks `wake_cause` (the queues, the mailboxes, the
  // pool's end) once more: answers false, unregistered, when it found one;
  // a caller that was searching then counts as searching again. When a spawn
  // took the parker off the list meanwhile, the caller counts as searching
  // too (`searching` says so either way).
  template <class WakeCause>
  bool register_sleeper(Parker* parker, bool& searching, WakeCause&& wake_cause) {
    const bool was_searching = searching;
    {
      const std::lock_guard lock(mutex_);
      try {
        sleepers_.push_back(parker);
      } catch (const std::bad_alloc&) {
        // Without its registration the runner would never be woken, and no
        // caller could take the failure.
        Sync::out_of_memory();
      }
      idle_.fetch_add(ONE_SLEEPING - (searching ? ONE_SEARCHING : 0), std::memory_order_seq_cst);
      searching = false;
    }
    if (!wake_cause()) return true;
    if (!was_searching) {
      // No spawn counted on this runner's search: it only leaves the list
      // (counted as searching when a spawn took it off meanwhile).
      searching = !unregister_sleeper(parker);
      return false;
    }
    // The spawn that queued what was found may have seen this runner search
    // and woken nobody: it searches again, so that it passes the search on
    // when it stops. A spawn that took it off the list meanwhile counted it
    // as searching already.
    {
      const std::lock_guard lock(mutex_);
      auto it = std::find(sleepers_.begin(), sleepers_.end(), parker);
      if (it != sleepers_.end()) {
        sleepers_.erase(it);
        idle_.fetch_add(ONE_SEARCHING - ONE_SLEEPING, std::memory_order_seq_cst);
      }
    }
    searching = true;
    return false;
  }

  // Takes the parker off the sleeper list; answers false when a waker already
  // took it off (the caller then counts as searching).
  bool unregister_sleeper(Parker* parker) noexcept {
    const std::lock_guard lock(mutex_);
    auto it = std::find(sleepers_.begin(), sleepers_.end(), parker);
    if (it == sleepers_.end()) return false;
    sleepers_.erase(it);
    idle_.fetch_sub(ONE_SLEEPING, std::memory_order_seq_cst);
    return true;
  }

  // Wakes worker `preferred` when it sleeps, else `waiter` when it sleeps,
  // else the sleeper that went last.
  void wake_one(std::size_t preferred = ANY_WORKER, const Parker* waiter = nullptr) noexcept {
    Parker* wake = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (sleepers_.empty()) return;
      auto it = preferred != ANY_WORKER ? std::find(sleepers_.begin(), sleepers_.end(), worker_parkers_[preferred])
                                        : sleepers_.end();
      if (it == sleepers_.end() && waiter != nullptr) it = std::find(sleepers_.begin(), sleepers_.end(), waiter);
      // A busy owner: another sleeper searches, and takes the mail if the
      // owner does not come for it soon.
      if (it == sleepers_.end()) it = sleepers_.end() - 1;
      wake = *it;
      sleepers_.erase(it);
      // The woken runner searches on behalf of whoever woke it.
      idle_.fetch_add(ONE_SEARCHING - ONE_SLEEPING, std::memory_order_seq_cst);
    }
    wake->unpark();
  }

  // Wakes sleepers for a closing burst of `spawned` tasks, of which those of
  // `mailed` (a bit per worker) went to the workers' mailboxes: the sleeping
  // owners of that mail, then as many others as the burst has tasks beyond
  // it, the runners searching already and the closing thread (when
  // `closer_runs_pool`: it runs the pool's tasks next).
  void wake_for_burst(std::size_t spawned, std::uint64_t mailed, bool closer_runs_pool, bool closer_is_worker) {
    const std::size_t queued = spawned - static_cast<std::size_t>(std::popcount(mailed));
    const std::size_t taken = (idle_.load(std::memory_order_seq_cst) & COUNT_MASK) + (closer_runs_pool ? 1 : 0);
    std::size_t others = queued > taken ? queued - taken : 0;
    // The sleepers are taken off the list in one step and woken after the
    // lock is released: first the owners of the burst's mail, then the
    // others, a few at a time when there are many.
    Parker* woken[CHUNK];
    std::uint64_t owners = mailed;
    std::optional<std::size_t> room;
    do {
      std::size_t count = 0;
      {
        const std::lock_guard lock(mutex_);
        if (!room) {
          // Woken threads beyond the CPUs would share one: the scheduler puts
          // a woken thread on an idle CPU when it finds one and otherwise
          // queues it behind a busy thread, where it can wait a whole time
          // slice while the CPU of the closing thread falls idle as that
          // thread waits. A sleeper left out here is woken by the runners'
          // chain (see stop_searching), from its CPU, once the last searcher
          // finds work; without a searcher to start that chain one is woken
          // here whatever the count says.
          const std::size_t awake = planned_workers_ - std::min(sleepers_.size(), planned_workers_);
          const std::size_t busy = awake + (closer_is_worker ? 0 : 1);
          const bool searcher = (idle_.load(std::memory_order_seq_cst) & COUNT_MASK) != 0;
          room = std::max<std::size_t>(cpus_ > busy ? cpus_ - busy : 0, searcher ? 0 : 1);
        }
        for (; owners != 0 && *room != 0; owners &= owners - 1) {
          Parker* owner = worker_parkers_[static_cast<std::size_t>(std::countr_zero(owners))];
          auto it = std::find(sleepers_.begin(), sleepers_.end(), owner);
          if (it == sleepers_.end()) continue;
          sleepers_.erase(it);
          woken[count++] = owner;
          *room -= 1;
        }
        const std::size_t extra = std::min({others, sleepers_.size(), CHUNK - count, *room});
        *room -= extra;
        std::copy(sleepers_.end() - static_cast<std::ptrdiff_t>(extra), sleepers_.end(), woken + count);
        sleepers_.resize(sleepers_.size() - extra);
        others = extra == 0 ? 0 : others - extra;
        count += extra;
        // The woken search on behalf of the burst.
        idle_.fetch_add((ONE_SEARCHING - ONE_SLEEPING) * count, std::memory_order_seq_cst);
      }
      for (std::size_t i = 0; i < count; ++i) woken[i]->unpark();
    } while (others != 0);
  }

  // A closing burst: a single queued spawn has had its wake-up already; mail
  // still wakes its owner when another runner was woken for it.
  void close_burst(std::size_t spawned, std::uint64_t mailed, bool closer_runs_pool, bool closer_is_worker) {
    if (spawned > 1 || mailed != 0) wake_for_burst(spawned, mailed, closer_runs_pool, closer_is_worker);
  }

  // Runs `mark` (which makes the pool's end visible) under the lock, takes
  // every sleeper off the list and wakes it; the woken count as searching
  // until they leave, as after any wake-up.
  template <class Mark>
  void wake_all(Mark&& mark) {
    std::vector<Parker*> sleeping;
    {
      const std::lock_guard lock(mutex_);
      mark();
      sleeping.swap(sleepers_);
      idle_.fetch_add((ONE_SEARCHING - ONE_SLEEPING) * sleeping.size(), std::memory_order_seq_cst);
    }
    for (Parker* p : sleeping) p->unpark();
  }

  // Reads for tests and for `wake_for_burst`'s callers.
  [[nodiscard]] std::uint64_t searching() const noexcept {
    return idle_.load(std::memory_order_seq_cst) & COUNT_MASK;
  }
  [[nodiscard]] std::uint64_t sleeping() const noexcept { return idle_.load(std::memory_order_seq_cst) >> 32; }

 private:
  alignas(64) typename Sync::template Atomic<std::uint64_t> idle_{0};
  typename Sync::Mutex mutex_;
  std::vector<Parker*> sleepers_;
  // Each worker's parker, by index (under `mutex_`).
  std::vector<Parker*> worker_parkers_;
  std::size_t planned_workers_ = 0;
  std::size_t cpus_ = 1;
};

}  // namespace kelvra_tasks::detail

namespace kelvra_tasks::detail {

// A spawn: the task goes to the mailbox its place in the burst picks (when
// `burst`, which counts it, is given and that mailbox is empty), else to the
// spawning runner's ring `own` (null: the injector); then, as every spawn
// does, it wakes a sleeper when nobody searches: the mailbox's owner, else
// `waiter` (the thread waiting in the task's scope) when it sleeps as a
// runner, else the sleeper that went last. `Burst` has `spawned` and
// `mailed`.
template <class Queues, class Protocol, class Task, class Queue, class Burst>
void spawn_and_notify(Queues& queues, Protocol& sleep, Task* task, Queue* own, Burst* burst,
                      const typename Protocol::Parker* waiter) {
  if (burst != nullptr) {
    const std::size_t owner = queues.post(task, burst->spawned, burst->mailed);
    ++burst->spawned;
    if (owner != Queues::ANY_WORKER) {
      sleep.notify(owner);
      return;
    }
  }
  queues.push(task, own);
  sleep.notify(Protocol::ANY_WORKER, waiter);
}

// An offer of a held task of a scope that keeps to itself (see
// PoolQueues::offer): listed, then, as every spawn does, a sleeper is woken
// when nobody searches. Answers false when the task was listed already.
template <class Queues, class Protocol, class Task, class Retain>
bool offer_and_notify(Queues& queues, Protocol& sleep, Task* task, Retain&& retain) noexcept {
  if (!queues.offer(task, retain)) return false;
  sleep.notify();
  return true;
}

// A worker's loop, until the pool ends. `Env` gives the worker's view of the
// pool:
//   sleep()           the pool's SleepProtocol
//   parker()          the worker's parker
//   run_local()       runs a batch of the thread's local tasks
//   shutting_down()   whether the pool ends
//   find(patience)    a task, or null; with `patience` null it may take
//                     another worker's mail at once
//   spins()           whether the thread looks on before it sleeps
//   spin_until(ready), linger(ready)  the short look and the linger
//   wake_cause()      work anywhere in the pool, or its end (read after
//                     registering as a sleeper)
//   execute(task)     runs the task
//   park()            sleeps until unparked
template <class Env>
void run_worker(Env& env) {
  auto& sleep = env.sleep();
  auto* const parker = env.parker();
  bool searching = false;
  // The worker ran a task since it last woke, and has not lingered yet.
  bool ran_since_wake = false;
  // Set while the worker looks for work without finding any; a thread that
  // does not spin takes other workers' mail at once.
  std::optional<SearchStart> since;
  const SearchStart* patience = nullptr;
  for (;;) {
    env.run_local();
    if (env.shutting_down()) break;
    auto* task = env.find(patience);
    if (!task) {
      if (!since && env.spins()) {
        since = std::chrono::steady_clock::now();
        patience = &*since;
      }
      // Out of work: look around for a while as a searcher, then sleep.
      if (!searching) {
        searching = true;
        sleep.start_searching();
      }
      const auto ready = [&] { return env.shutting_down() || (task = env.find(patience)) != nullptr; };
      // Out of work after running some: linger.
      if (!env.spin_until(ready) && ran_since_wake && env.spins()) {
        ran_since_wake = false;
        env.linger(ready);
      }
    }
    if (task) {
      since.reset();
      patience = nullptr;
      // Before the task runs: the spawns that saw this worker search count
      // on it to pass the search on.
      if (searching) {
        searching = false;
        sleep.stop_searching();
      }
      env.execute(task);
      ran_since_wake = true;
      continue;
    }
    if (env.shutting_down()) break;
    if (!sleep.register_sleeper(parker, searching, [&] { return env.wake_cause(); })) {
      // Work arrived, or mail waits for an owner that is busy or still
      // waking up: take that mail now rather than go round between looking
      // and registering as a sleeper again.
      patience = nullptr;
      continue;
    }
    env.park();
    if (!sleep.unregister_sleeper(parker)) searching = true;
    // A new search: woken for tasks in the run queues, the worker leaves the
    // mail of the owners woken with it to them.
    if (since) {
      since = std::chrono::steady_clock::now();
      patience = &*since;
    }
  }
  if (searching) sleep.stop_searching();
}

// A scope's waiting thread, until the awaited task has finished. `Env`:
//   finished()        whether the awaited task has finished
//   run_step()        runs some work the thread may run (answers whether any ran)
//   ticks_pool()      whether the thread runs the pool's tasks (and so sleeps
//                     as one of its runners)
//   looks_ready()     finished, or work for run_step, as the short look sees it
//   spin_until(ready)
//   sleep(), parker(), wake_cause(), execute(task) as for run_worker
//   find_waiting()    a pool task for the waiting thread, or null
//   doze()            sleeps until the awaited task (or the one the thread
//                     sleeps for) ends, work for run_step arrives, or a
//                     spawn wakes it as a runner
template <class Env>
void wait_in_scope(Env& env) {
  while (!env.finished()) {
    if (env.run_step()) continue;
    if (env.spin_until([&] { return env.looks_ready(); })) continue;
    bool searching = false;
    const bool ticks = env.ticks_pool();
    const bool registered =
        ticks && env.sleep().register_sleeper(env.parker(), searching, [&] { return env.wake_cause(); });
    if (ticks && !registered) {
      // Work arrived: the thread passes the search on (it runs the work as
      // one of the pool's busy runners next).
      if (searching) env.sleep().stop_searching();
      continue;
    }
    env.doze();
    if (registered && !env.sleep().unregister_sleeper(env.parker())) {
      // A spawn picked this thread to run its task and counted it as
      // searching: take one, so that it does not wait for a sleeping
      // worker, but end the search before running it, since while it runs
      // the spawns would count on a search that does not happen.
      auto* task = env.find_waiting();
      env.sleep().stop_searching();
      if (task) env.execute(task);
    }
  }
}

}  // namespace kelvra_tasks::detail
