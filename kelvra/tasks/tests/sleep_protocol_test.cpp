// The pool's sleep and wake protocol (sleep_protocol.hpp) under a scheduler of
// this test's own, over every interleaving within a bound of preemptions.
//
// The workers run the pool's own run_worker and the scope's waiting thread
// the pool's own wait_in_scope, on the pool's own SleepProtocol; only the
// synchronisation under them (atomics, lock, parkers) and the run queues are
// the test's. Each model thread is a real thread, but only one runs at a
// time: every access of shared state first hands control to the scheduler,
// which picks the thread that goes on. Picking another thread while the
// running one could go on is a preemption; a thread that blocks (parks,
// waits for the lock, or runs a task that never returns) gives control away
// without one. Each run follows a recorded list of picks, and the next run
// changes the last pick that can still change within the bound, so every
// schedule with at most `preemptions` preemptions runs exactly once. The
// interleavings are those of sequentially consistent memory: the protocol's
// pairings (a spawn's store and then its load of the idle word, a runner's
// registration and then its look at the queues) are sequentially consistent
// accesses in the pool.
//
// The tasks of the spawner never return: a worker that takes one is busy for
// good, so every queued task needs a thread of its own, and a task left
// queued while a runner sleeps and no thread can take a step any more is a
// lost wake-up. That is checked in every state.

#include "sleep_protocol.hpp"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_tasks::detail {
namespace sleep_protocol_test {

// Thrown into the threads still blocked when a run is over, to unwind them.
struct RunOver {};

// Turns given to one thread (a count: the controller is given one by each
// thread it unwinds), taken by that thread. It sleeps in the kernel's wait on
// the count at once: a wait that spun or yielded first would give a CPU
// shared with a busy loop to that loop for a whole time slice at every
// hand-over.
class Turn {
 public:
  void give() noexcept {
    count_.fetch_add(1, std::memory_order_release);
    (void)syscall(SYS_futex, reinterpret_cast<int*>(&count_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  void take() noexcept {
    int count = count_.load(std::memory_order_acquire);
    for (;;) {
      if (count == 0) {
        (void)syscall(SYS_futex, reinterpret_cast<int*>(&count_), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
        count = count_.load(std::memory_order_acquire);
      } else if (count_.compare_exchange_weak(count, count - 1, std::memory_order_acquire)) {
        return;
      }
    }
  }

 private:
  std::atomic<int> count_{0};
};

class Scheduler {
 public:
  // The threads live for the whole exploration and run one body each per
  // run; control passes from one to another through their turns.
  explicit Scheduler(std::size_t threads) {
    for (std::size_t i = 0; i <= threads; ++i) turns_.push_back(std::make_unique<Turn>());
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { serve(i); });
  }
  ~Scheduler() {
    quitting_ = true;
    for (std::size_t i = 0; i < threads_.size(); ++i) turns_[i]->give();
    for (std::thread& t : threads_) t.join();
  }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // One pick: how many threads could have gone on, which one did, whether
  // it was made at a point (where any but the first is a preemption), and
  // the preemptions left before it.
  struct Pick {
    std::size_t options;
    std::size_t chosen;
    bool at_point;
    int preemptions_left;
  };

  // Runs the bodies (one per thread) following `picks`, then the first
  // choices, until no thread can take a step; then unwinds the blocked
  // ones. `check` is asked in every state; its first complaint ends the run.
  void run(std::vector<std::function<void()>> bodies, std::vector<std::size_t> picks, int preemptions,
           std::function<std::optional<std::string>()> check) {
    bodies_ = std::move(bodies);
    replay_ = std::move(picks);
    preemptions_left_ = preemptions;
    picks_.clear();
    check_ = std::move(check);
    complaint_.reset();
    states_.assign(threads_.size(), State::Runnable);
    aborting_ = false;
    started_ = true;
    running_ = 0;
    turns_[0]->give();
    controller().take();
    // Unwind the threads still blocked.
    aborting_ = true;
    std::size_t blocked = 0;
    for (std::size_t i = 0; i < threads_.size(); ++i) {
      if (states_[i] == State::Blocked) {
        ++blocked;
        turns_[i]->give();
      }
    }
    for (std::size_t i = 0; i < blocked; ++i) controller().take();
    started_ = false;
  }

  // Before every access of shared state by the running thread.
  void point() {
    // Setting up the pool, before the threads run, takes no steps.
    if (checking_ || !started_) return;
    look();
    std::vector<std::size_t> options{running_};
    for (std::size_t i = 0; i < states_.size(); ++i) {
      if (i != running_ && states_[i] == State::Runnable) options.push_back(i);
    }
    const std::size_t next = options[pick(options.size(), true)];
    if (next == running_) return;
    const std::size_t me = running_;
    running_ = next;
    turns_[next]->give();
    turns_[me]->take();
    running_ = me;
  }

  // The running thread waits until another thread's `unblock` makes it
  // runnable again; throws RunOver when the run ends first.
  void block() {
    const std::size_t me = running_;
    states_[me] = State::Blocked;
    look();
    leave();
    turns_[me]->take();
    if (aborting_) throw RunOver{};
    running_ = me;
  }
  void unblock(std::size_t thread) {
    if (states_[thread] == State::Blocked) states_[thread] = State::Runnable;
  }

  [[nodiscard]] std::size_t running() const noexcept { return running_; }
  [[nodiscard]] bool blocked(std::size_t thread) const noexcept { return states_[thread] == State::Blocked; }
  [[nodiscard]] bool finished(std::size_t thread) const noexcept { return states_[thread] == State::Finished; }
  [[nodiscard]] const std::vector<Pick>& picks() const noexcept { return picks_; }
  [[nodiscard]] const std::optional<std::string>& complaint() const noexcept { return complaint_; }

  // The picks of the next schedule within the bound, or nothing when every
  // one has run.
  static std::optional<std::vector<std::size_t>> next(const std::vector<Pick>& done) {
    for (std::size_t k = done.size(); k-- > 0;) {
      const Pick& p = done[k];
      if (p.chosen + 1 >= p.options) continue;
      if (p.at_point && p.chosen == 0 && p.preemptions_left == 0) continue;
      std::vector<std::size_t> picks;
      picks.reserve(k + 1);
      for (std::size_t j = 0; j < k; ++j) picks.push_back(done[j].chosen);
      picks.push_back(p.chosen + 1);
      return picks;
    }
    return std::nullopt;
  }

 private:
  enum class State { Runnable, Blocked, Finished };

  Turn& controller() { return *turns_.back(); }

  void serve(std::size_t me) {
    for (;;) {
      turns_[me]->take();
      if (quitting_) return;
      running_ = me;
      bool unwound = false;
      try {
        bodies_[me]();
      } catch (const RunOver&) {
        unwound = true;
      }
      if (unwound) {
        controller().give();
        continue;
      }
      states_[me] = State::Finished;
      look();
      leave();
    }
  }

  // The check reads shared state without taking steps.
  void look() {
    if (complaint_) return;
    checking_ = true;
    complaint_ = check_();
    checking_ = false;
  }

  std::size_t pick(std::size_t options, bool at_point) {
    // Once the run is over nothing more is recorded: the thread that found
    // it goes on until it blocks.
    if (complaint_) return 0;
    const std::size_t step = picks_.size();
    const std::size_t chosen = step < replay_.size() ? replay_[step] : 0;
    picks_.push_back(Pick{options, chosen, at_point, preemptions_left_});
    if (at_point && chosen != 0) --preemptions_left_;
    return chosen;
  }

  // The running thread stops (blocked or finished): the next runnable one
  // goes on, or the run is over.
  void leave() {
    std::vector<std::size_t> options;
    for (std::size_t i = 0; i < states_.size(); ++i) {
      if (states_[i] == State::Runnable) options.push_back(i);
    }
    if (options.empty() || complaint_) {
      controller().give();
      return;
    }
    running_ = options[pick(options.size(), false)];
    turns_[running_]->give();
  }

  std::vector<std::unique_ptr<Turn>> turns_;
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> bodies_;
  std::vector<std::size_t> replay_;
  int preemptions_left_ = 0;
  std::vector<Pick> picks_;
  std::vector<State> states_;
  std::function<std::optional<std::string>()> check_;
  std::optional<std::string> complaint_;
  // Written by the thread that holds the turn; the turns order them.
  std::size_t running_ = 0;
  bool checking_ = false;
  bool started_ = false;
  bool aborting_ = false;
  bool quitting_ = false;
};

Scheduler* scheduler = nullptr;

// ---- the synchronisation under the protocol --------------------------------

template <class T>
class ModelAtomic {
 public:
  constexpr ModelAtomic(T value) noexcept : value_(value) {}  // NOLINT: as std::atomic
  T load(std::memory_order = std::memory_order_seq_cst) const noexcept {
    scheduler->point();
    return value_;
  }
  void store(T value, std::memory_order = std::memory_order_seq_cst) noexcept {
    scheduler->point();
    value_ = value;
  }
  T fetch_add(T delta, std::memory_order = std::memory_order_seq_cst) noexcept {
    scheduler->point();
    return std::exchange(value_, value_ + delta);
  }
  T fetch_sub(T delta, std::memory_order = std::memory_order_seq_cst) noexcept {
    scheduler->point();
    return std::exchange(value_, value_ - delta);
  }

 private:
  T value_;
};

class ModelMutex {
 public:
  void lock() noexcept {
    scheduler->point();
    while (held_) {
      waiting_.push_back(scheduler->running());
      // A holder never blocks while it holds the lock, so a run cannot end
      // with a thread waiting here.
      try {
        scheduler->block();
      } catch (const RunOver&) {
        std::fputs("a thread waited for the sleep protocol's lock when no thread could go on\n", stderr);
        std::abort();
      }
    }
    held_ = true;
  }
  void unlock() noexcept {
    held_ = false;
    for (std::size_t t : waiting_) scheduler->unblock(t);
    waiting_.clear();
  }

 private:
  bool held_ = false;
  std::vector<std::size_t> waiting_;
};

// A one-token latch, as the pool's Parker: an unpark before the park makes
// the park return at once.
class ModelParker {
 public:
  explicit ModelParker(std::size_t thread) noexcept : thread_(thread) {}
  void unpark() noexcept {
    scheduler->point();
    token_ = true;
    scheduler->unblock(thread_);
  }
  // The task-end wake-up of a scope's waiting thread: only while it sleeps
  // for that task.
  void unpark_if_awaiting(const void* task) noexcept {
    scheduler->point();
    if (parked_ && (awaited_ == nullptr || awaited_ == task)) {
      token_ = true;
      scheduler->unblock(thread_);
    }
  }
  template <class Ready>
  void park_unless(Ready&& ready, const void* awaited = nullptr) {
    scheduler->point();
    if (std::exchange(token_, false)) return;
    parked_ = true;
    awaited_ = awaited;
    if (!ready()) {
      while (!token_) scheduler->block();
      token_ = false;
    }
    parked_ = false;
    awaited_ = nullptr;
  }
  [[nodiscard]] bool asleep() const noexcept { return parked_ && scheduler->blocked(thread_); }

 private:
  std::size_t thread_;
  bool token_ = false;
  bool parked_ = false;
  const void* awaited_ = nullptr;
};

struct ModelSync {
  template <class T>
  using Atomic = ModelAtomic<T>;
  using Mutex = ModelMutex;
  using Parker = ModelParker;
  [[noreturn]] static void out_of_memory() noexcept { std::abort(); }
};

using Protocol = SleepProtocol<ModelSync>;

// ---- the pool the protocol serves -----------------------------------------

struct ModelTask {
  int id = 0;
  // Whether the task ends as soon as it runs; the others never end.
  bool ends = false;
  ModelAtomic<bool> done{false};
};

// One shape to explore: the threads and what the spawner and the scope do.
struct Shape {
  const char* name;
  std::size_t workers;
  std::size_t cpus;
  // The spawner's steps: a number n > 0 spawns n tasks as one burst (one
  // task: a single spawn, outside any burst).
  std::vector<int> spawner;
  // Tasks the scope spawns (in one burst, as a scope's function runs in
  // one); 0: no scope waiter.
  int scope_tasks;
  // Whether the scope's tasks end as soon as they run; otherwise they never
  // do, and the waiting thread waits for good.
  bool scope_tasks_end;
  // Every schedule with at most this many preemptions is run.
  int preemptions;
};

class Pool {
 public:
  explicit Pool(const Shape& shape) : shape_(shape) {
    const std::size_t threads = shape.workers + 1 + (shape.scope_tasks > 0 ? 1 : 0);
    for (std::size_t t = 0; t < threads; ++t) parkers_.push_back(std::make_unique<ModelParker>(t));
    mail_.assign(shape.workers, nullptr);
    busy_.assign(threads, false);
    protocol_.set_workers(shape.workers, shape.cpus);
    for (std::size_t w = 0; w < shape.workers; ++w) protocol_.set_worker_parker(w, parkers_[w].get());
  }

  [[nodiscard]] std::size_t spawner() const noexcept { return shape_.workers; }
  [[nodiscard]] std::size_t waiter() const noexcept { return shape_.workers + 1; }

  // ---- what the pool's threads see
  Protocol& sleep() noexcept { return protocol_; }
  ModelParker* parker(std::size_t thread) noexcept { return parkers_[thread].get(); }

  // As PoolCore::find_task: the own mailbox, then the queue, then (without
  // patience, as on a thread that does not spin) another worker's mail.
  ModelTask* find(std::size_t thread) noexcept {
    if (thread < mail_.size()) {
      scheduler->point();
      if (ModelTask* task = std::exchange(mail_[thread], nullptr)) return task;
    }
    scheduler->point();
    if (!queue_.empty()) {
      ModelTask* task = queue_.front();
      queue_.pop_front();
      return task;
    }
    // A scope's waiting thread looks from the last worker down.
    for (std::size_t i = 0; i < mail_.size(); ++i) {
      const std::size_t w = thread < mail_.size() ? i : mail_.size() - 1 - i;
      if (w == thread) continue;
      scheduler->point();
      if (ModelTask* task = std::exchange(mail_[w], nullptr)) return task;
    }
    return nullptr;
  }
  bool has_work() noexcept {
    scheduler->point();
    if (!queue_.empty()) return true;
    for (ModelTask* m : mail_) {
      if (m != nullptr) return true;
    }
    return false;
  }
  void execute(ModelTask* task) {
    if (!task->ends) {
      // Busy for good.
      busy_[scheduler->running()] = true;
      for (;;) scheduler->block();
    }
    task->done.store(true);
    parker(waiter())->unpark_if_awaiting(task);
  }

  // ---- the spawner's side, as PoolCore::schedule and close_burst
  struct Burst {
    std::size_t spawned = 0;
    std::uint64_t mailed = 0;
  };
  void spawn(ModelTask* task, Burst* burst, const ModelParker* waiter) {
    std::size_t owner = Protocol::ANY_WORKER;
    if (burst != nullptr && !mail_.empty()) {
      const std::size_t w = burst->spawned % mail_.size();
      scheduler->point();
      if (mail_[w] == nullptr) {
        mail_[w] = task;
        burst->mailed |= std::uint64_t{1} << w;
        owner = w;
      }
    }
    if (owner == Protocol::ANY_WORKER) {
      scheduler->point();
      queue_.push_back(task);
    }
    if (burst != nullptr) ++burst->spawned;
    protocol_.notify(owner, owner == Protocol::ANY_WORKER ? waiter : nullptr);
  }
  void close(const Burst& burst, bool closer_runs_pool) {
    if (burst.spawned > 1 || burst.mailed != 0) protocol_.wake_for_burst(burst.spawned, burst.mailed, closer_runs_pool, false);
  }

  ModelTask* new_task(bool ends) {
    tasks_.push_back(std::make_unique<ModelTask>());
    tasks_.back()->id = static_cast<int>(tasks_.size());
    tasks_.back()->ends = ends;
    return tasks_.back().get();
  }

  // The state the test checks: a queued task while a runner sleeps and no
  // thread is left that could take a step (the spawner done, every other
  // runner asleep or busy for good).
  std::optional<std::string> lost_wake_up() const {
    std::size_t queued = queue_.size();
    for (ModelTask* m : mail_) queued += m != nullptr ? 1 : 0;
    if (queued == 0) return std::nullopt;
    bool sleeper = false;
    for (std::size_t t = 0; t < busy_.size(); ++t) {
      if (t == spawner()) {
        if (!scheduler->finished(t)) return std::nullopt;
        continue;
      }
      if (scheduler->finished(t) || busy_[t]) continue;
      if (!scheduler->blocked(t)) return std::nullopt;  // awake: it will look
      sleeper = sleeper || parkers_[t]->asleep();
    }
    if (!sleeper) return std::nullopt;
    std::ostringstream out;
    out << queued << " task(s) queued while a runner sleeps and no thread can go on (searching "
        << protocol_.searching() << ", sleeping " << protocol_.sleeping() << ")";
    return out.str();
  }

 private:
  const Shape& shape_;
  Protocol protocol_;
  std::vector<std::unique_ptr<ModelParker>> parkers_;
  std::vector<std::unique_ptr<ModelTask>> tasks_;
  std::deque<ModelTask*> queue_;
  std::vector<ModelTask*> mail_;
  std::vector<bool> busy_;
};

// ---- the pool's threads, through the pool's own loops ---------------------

struct WorkerEnv {
  Pool& pool;
  std::size_t index;
  Protocol& sleep() { return pool.sleep(); }
  ModelParker* parker() { return pool.parker(index); }
  void run_local() {}
  bool shutting_down() { return false; }
  ModelTask* find(const SearchStart*) { return pool.find(index); }
  // The model's threads may run on one CPU: they never look on.
  bool spins() { return false; }
  template <class Ready>
  bool spin_until(Ready&& ready) {
    return ready();
  }
  template <class Ready>
  void linger(Ready&&) {}
  bool wake_cause() { return pool.has_work(); }
  void execute(ModelTask* task) { pool.execute(task); }
  void park() {
    parker()->park_unless([] { return false; });
  }
};

struct WaitEnv {
  Pool& pool;
  ModelTask* front;
  bool finished() { return front->done.load(); }
  // As ScopeCore::run_step without thread executors: pool tasks until the
  // awaited one is done.
  bool run_step() {
    bool ran = false;
    for (int i = 0; i < 32; ++i) {
      ModelTask* task = pool.find(pool.waiter());
      if (task == nullptr) break;
      execute(task);
      ran = true;
      if (front->done.load()) break;
    }
    return ran;
  }
  bool ticks_pool() { return true; }
  bool looks_ready() { return finished() || pool.has_work(); }
  template <class Ready>
  bool spin_until(Ready&& ready) {
    return ready();
  }
  Protocol& sleep() { return pool.sleep(); }
  ModelParker* parker() { return pool.parker(pool.waiter()); }
  bool wake_cause() { return pool.has_work(); }
  ModelTask* find_waiting() { return pool.find(pool.waiter()); }
  void execute(ModelTask* task) { pool.execute(task); }
  void doze() {
    parker()->park_unless([&] { return front->done.load(); }, front);
  }
};

struct Exploration {
  std::size_t schedules = 0;
  std::optional<std::string> failure;
};

Exploration explore(const Shape& shape, int preemptions) {
  Exploration result;
  const std::size_t threads = shape.workers + 1 + (shape.scope_tasks > 0 ? 1 : 0);
  Scheduler run(threads);
  scheduler = &run;
  std::vector<std::size_t> picks;
  for (;;) {
    Pool pool(shape);
    std::vector<std::function<void()>> bodies;
    for (std::size_t w = 0; w < shape.workers; ++w) {
      bodies.emplace_back([&pool, w] {
        WorkerEnv env{pool, w};
        run_worker(env);
      });
    }
    bodies.emplace_back([&] {
      for (const int n : shape.spawner) {
        if (n == 1) {
          pool.spawn(pool.new_task(false), nullptr, nullptr);
          continue;
        }
        Pool::Burst burst;
        for (int i = 0; i < n; ++i) pool.spawn(pool.new_task(false), &burst, nullptr);
        pool.close(burst, false);
      }
    });
    if (shape.scope_tasks > 0) {
      bodies.emplace_back([&] {
        std::vector<ModelTask*> tasks;
        Pool::Burst burst;
        for (int i = 0; i < shape.scope_tasks; ++i) {
          tasks.push_back(pool.new_task(shape.scope_tasks_end));
          pool.spawn(tasks.back(), &burst, pool.parker(pool.waiter()));
        }
        pool.close(burst, true);
        for (ModelTask* front : tasks) {
          WaitEnv env{pool, front};
          wait_in_scope(env);
        }
      });
    }
    run.run(std::move(bodies), std::move(picks), preemptions, [&pool] { return pool.lost_wake_up(); });
    ++result.schedules;
    if (run.complaint()) {
      std::ostringstream out;
      out << *run.complaint() << "; schedule " << result.schedules << ", picks:";
      for (const Scheduler::Pick& p : run.picks()) out << ' ' << p.chosen;
      result.failure = out.str();
      break;
    }
    std::optional<std::vector<std::size_t>> next = Scheduler::next(run.picks());
    if (!next) break;
    picks = std::move(*next);
  }
  scheduler = nullptr;
  return result;
}

}  // namespace sleep_protocol_test
}  // namespace kelvra_tasks::detail

namespace kelvra_tasks::detail {
namespace sleep_protocol_test {

// Each shape from the pool's start (every worker awake, none searching) on,
// with every schedule of at most its number of preemptions (2 for the small
// shapes, 1 for the rest: 2 for every shape is 367,000 schedules, about two
// minutes in the sanitizer build; SLEEP_PROTOCOL_PREEMPTIONS=n runs them all
// with n).
int preemptions(const Shape& shape) {
  if (const char* env = std::getenv("SLEEP_PROTOCOL_PREEMPTIONS")) return std::atoi(env);
  return shape.preemptions;
}

const Shape SHAPES[] = {
    // A burst from a thread that runs none of its tasks, while the workers
    // fall asleep; on two CPUs the closing burst leaves the wake-ups to the
    // searchers' chain.
    {"burst on two CPUs", 2, 2, {2}, 0, true, 2},
    {"burst on four CPUs", 3, 4, {3}, 0, true, 1},
    // Single spawns, then a burst.
    {"single spawns, then a burst", 2, 2, {1, 1, 2}, 0, true, 2},
    // A scope's waiting thread runs the pool's tasks and sleeps as one of its
    // runners; a spawn may wake it rather than a worker.
    {"a scope waiter and single spawns", 2, 2, {1, 1}, 1, true, 1},
    {"a scope waiter's burst and a burst", 2, 2, {2}, 2, true, 1},
    // The waiting thread sleeps for a task that a worker holds, and a spawn
    // wakes it rather than the other worker.
    {"a held scope waiter and single spawns", 2, 2, {1, 1}, 1, false, 1},
};

TEST(SleepProtocol, NoScheduleLosesAWakeUp) {
  for (const Shape& shape : SHAPES) {
    SCOPED_TRACE(shape.name);
    const Exploration found = explore(shape, preemptions(shape));
    EXPECT_FALSE(found.failure) << *found.failure;
    std::printf("[ sleep protocol ] %s: %zu schedules of up to %d preemptions\n", shape.name, found.schedules,
                preemptions(shape));
    std::fflush(stdout);
  }
}

}  // namespace sleep_protocol_test
}  // namespace kelvra_tasks::detail
