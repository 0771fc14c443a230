// The pool's sleep and wake protocol (sleep_protocol.hpp) under a scheduler of
// this test's own, over every interleaving within a bound of preemptions.
//
// The workers run the pool's own run_worker and the scope's waiting thread
// the pool's own wait_in_scope, on the pool's own SleepProtocol, and they
// spawn, offer, search and take their last look before sleeping through the
// pool's own run queues, mailboxes, injector (and its batch moves) and offer
// list (run_queues.hpp); only the synchronisation under them (atomics, concurrent queues, lock, parkers) and
// the tasks are the test's. Each model thread is a real thread, but only one runs at a
// time: every access of shared state first hands control to the scheduler,
// which picks the thread that goes on. Picking another thread while the
// running one could go on is a preemption; a thread that blocks (parks,
// waits for the lock, or runs a task that never returns) gives control away
// without one. Each run follows a recorded list of picks, and the next run
// changes the last pick that can still change within the bound, so every
// schedule with at most `preemptions` preemptions runs exactly once. The
// steps are the sequentially consistent accesses, the read-modify-writes,
// the lock and the parkers; a weaker store becomes visible to the other
// threads only at its thread's next such step (as a store buffer drains at
// the latest), so the protocol's pairings (a spawn's store and then its load
// of the idle word, a runner's registration and then its look at the queues)
// fail here when either side is made weaker.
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
    stopped_at_.assign(threads_.size(), 0);
    clock_ = 0;
    buffers_.assign(threads_.size(), {});
    streak_ = 0;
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
    // What is still buffered refers to the run's pool, which goes next.
    buffers_.assign(threads_.size(), {});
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
    std::size_t next = options[pick(options.size(), true)];
    // A thread that goes on and on without blocking spins on a step another
    // thread must take (a steal turn that thread holds): the scheduler hands
    // over, the same way in every run, as a real machine's would in time, to
    // the thread that has waited longest. (Handing over to the next thread
    // by number let two threads take turns for good while a third held the
    // turn they spun on.)
    if (next == running_ && ++streak_ >= FAIR_STEPS && options.size() > 1) {
      next = options[1];
      for (const std::size_t o : options) {
        if (o != running_ && stopped_at_[o] < stopped_at_[next]) next = o;
      }
    }
    if (next == running_) return;
    streak_ = 0;
    const std::size_t me = running_;
    stopped_at_[me] = ++clock_;
    running_ = next;
    turns_[next]->give();
    turns_[me]->take();
    running_ = me;
  }

  // Stores that are not sequentially consistent wait in their thread's
  // buffer (see ModelAtomic) until the thread makes a sequentially
  // consistent store or a read-modify-write, takes or leaves a lock, blocks
  // or ends: the latest a store may become visible on the machines the pool
  // runs on, so that a store that is too weak shows as a missed one.
  void buffer(std::function<void()> flush) { buffers_[running_].push_back(std::move(flush)); }
  void flush() {
    if (checking_ || !started_ || aborting_) return;
    std::vector<std::function<void()>>& mine = buffers_[running_];
    for (std::function<void()>& f : mine) f();
    mine.clear();
  }
  [[nodiscard]] bool buffering() const noexcept { return started_ && !checking_; }

  // The running thread waits until another thread's `unblock` makes it
  // runnable again; throws RunOver when the run ends first.
  void block() {
    flush();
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
      flush();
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
    if (step == MAX_STEPS) {
      // No thread can be unwound from here: end with the reason rather than
      // record picks until memory runs out.
      std::fprintf(stderr, "a run of the sleep protocol went on for %zu steps without ending\n", MAX_STEPS);
      std::abort();
    }
    const std::size_t chosen = step < replay_.size() ? replay_[step] : 0;
    picks_.push_back(Pick{options, chosen, at_point, preemptions_left_});
    if (at_point && chosen != 0) --preemptions_left_;
    return chosen;
  }

  // The running thread stops (blocked or finished): the next runnable one
  // goes on, or the run is over.
  void leave() {
    stopped_at_[running_] = ++clock_;
    std::vector<std::size_t> options;
    for (std::size_t i = 0; i < states_.size(); ++i) {
      if (states_[i] == State::Runnable) options.push_back(i);
    }
    if (options.empty() || complaint_) {
      controller().give();
      return;
    }
    running_ = options[pick(options.size(), false)];
    streak_ = 0;
    turns_[running_]->give();
  }

  std::vector<std::unique_ptr<Turn>> turns_;
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> bodies_;
  std::vector<std::size_t> replay_;
  int preemptions_left_ = 0;
  std::vector<Pick> picks_;
  std::vector<State> states_;
  std::vector<std::vector<std::function<void()>>> buffers_;
  // Steps the running thread has taken in a row.
  static constexpr std::size_t FAIR_STEPS = 64;
  std::size_t streak_ = 0;
  // When each thread last stopped running, on a count of the hand-overs.
  std::vector<std::uint64_t> stopped_at_;
  std::uint64_t clock_ = 0;
  // Steps after which a run counts as one that never ends.
  static constexpr std::size_t MAX_STEPS = 1'000'000;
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

// An atomic of the model. Each sequentially consistent access and each
// read-modify-write is a step where another thread may go on; weaker loads
// and stores are not (they cannot order anything for the protocol). A store
// that is not sequentially consistent waits in its thread's buffer (see
// Scheduler::buffer); the thread's own loads see it, the others do not.
template <class T>
class ModelAtomic {
 public:
  constexpr ModelAtomic(T value = T{}) noexcept : value_(value) {}  // NOLINT: as std::atomic
  ModelAtomic(const ModelAtomic&) = delete;
  ModelAtomic& operator=(const ModelAtomic&) = delete;

  T load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    if (order == std::memory_order_seq_cst) scheduler->point();
    return seen();
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    if (order != std::memory_order_seq_cst && scheduler->buffering()) {
      const std::size_t me = scheduler->running();
      buffered_.emplace_back(me, value);
      scheduler->buffer([this, me] {
        for (auto it = buffered_.begin(); it != buffered_.end(); ++it) {
          if (it->first != me) continue;
          value_ = it->second;
          buffered_.erase(it);
          return;
        }
      });
      return;
    }
    step();
    value_ = value;
  }
  T fetch_add(T delta, std::memory_order = std::memory_order_seq_cst) noexcept {
    step();
    return std::exchange(value_, static_cast<T>(value_ + delta));
  }
  T fetch_sub(T delta, std::memory_order = std::memory_order_seq_cst) noexcept {
    step();
    return std::exchange(value_, static_cast<T>(value_ - delta));
  }
  T exchange(T value, std::memory_order = std::memory_order_seq_cst) noexcept {
    step();
    return std::exchange(value_, value);
  }
  bool compare_exchange_strong(T& expected, T desired, std::memory_order = std::memory_order_seq_cst,
                               std::memory_order = std::memory_order_seq_cst) noexcept {
    step();
    if (value_ == expected) {
      value_ = desired;
      return true;
    }
    expected = value_;
    return false;
  }
  bool compare_exchange_weak(T& expected, T desired, std::memory_order success = std::memory_order_seq_cst,
                             std::memory_order failure = std::memory_order_seq_cst) noexcept {
    return compare_exchange_strong(expected, desired, success, failure);
  }

 private:
  // A step that also drains the thread's buffer first.
  void step() const noexcept {
    scheduler->point();
    scheduler->flush();
  }
  T seen() const noexcept {
    if (scheduler != nullptr && scheduler->buffering()) {
      const std::size_t me = scheduler->running();
      for (auto it = buffered_.rbegin(); it != buffered_.rend(); ++it) {
        if (it->first == me) return it->second;
      }
    }
    return value_;
  }

  T value_;
  std::vector<std::pair<std::size_t, T>> buffered_;
};

class ModelMutex {
 public:
  void lock() noexcept {
    scheduler->point();
    scheduler->flush();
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
    scheduler->flush();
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
    scheduler->flush();
    token_ = true;
    scheduler->unblock(thread_);
  }
  // The task-end wake-up of a scope's waiting thread: only while it sleeps
  // for that task.
  void unpark_if_awaiting(const void* task) noexcept {
    scheduler->point();
    scheduler->flush();
    if (parked_ && (awaited_ == nullptr || awaited_ == task)) {
      token_ = true;
      scheduler->unblock(thread_);
    }
  }
  template <class Ready>
  void park_unless(Ready&& ready, const void* awaited = nullptr) {
    scheduler->point();
    scheduler->flush();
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

// A concurrent queue of the model, as the platform's: bounded when made with
// a capacity. Each operation is one step.
template <class T>
class ModelQueue {
 public:
  ModelQueue() = default;
  explicit ModelQueue(std::size_t capacity) : capacity_(capacity) {}
  bool push(T value) {
    step();
    if (capacity_ && items_.size() >= *capacity_) return false;
    items_.push_back(value);
    return true;
  }
  template <class In>
  std::size_t push_bulk(std::size_t count, In&& in) {
    step();
    std::size_t pushed = 0;
    for (; pushed < count && !(capacity_ && items_.size() >= *capacity_); ++pushed) items_.push_back(in());
    return pushed;
  }
  std::optional<T> pop() {
    step();
    if (items_.empty()) return std::nullopt;
    T value = items_.front();
    items_.pop_front();
    return value;
  }
  template <class Out>
  std::size_t pop_bulk(std::size_t max, Out&& out) {
    step();
    std::size_t taken = 0;
    for (; taken < max && !items_.empty(); ++taken) {
      T value = items_.front();
      items_.pop_front();
      out(std::move(value));
    }
    return taken;
  }
  [[nodiscard]] bool empty() const {
    scheduler->point();
    return items_.empty();
  }
  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }

 private:
  static void step() {
    scheduler->point();
    scheduler->flush();
  }
  std::optional<std::size_t> capacity_;
  std::deque<T> items_;
};

struct ModelSync {
  template <class T>
  using Atomic = ModelAtomic<T>;
  template <class T>
  using Queue = ModelQueue<T>;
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
  // Tasks (that never end) it spawns from its runner before it ends.
  int spawns = 0;
  // A runner took it from the pool (plain: only the check reads it).
  bool taken = false;
  // A task of a scope that keeps to itself (plain, as `taken`).
  bool held = false;
  ModelAtomic<bool> done{false};
  // A held task of a scope that keeps to itself: listed for the pool's
  // runners, and claimed by whoever runs it first (the waiting thread or a
  // runner that took the offer).
  ModelAtomic<bool> offered{false};
  ModelAtomic<ModelTask*> next{nullptr};
  ModelAtomic<bool> claimed{false};
};

// The pool's own run queues, mailboxes and injector, on the model's atomics;
// small rings, so that a full one shows too.
using ModelRing = RunQueue<ModelSync, ModelTask, 4>;
using ModelQueues = PoolQueues<ModelSync, ModelTask, ModelRing>;

// One shape to explore: the threads and what the spawner and the scope do.
struct Shape {
  const char* name;
  std::size_t workers;
  std::size_t cpus;
  // The spawner's steps: a number n > 0 spawns n tasks as one burst (one
  // task: a single spawn, outside any burst); -n spawns one task that
  // spawns n tasks from the runner that takes it, then ends.
  std::vector<int> spawner;
  // Tasks the scope spawns (in one burst, as a scope's function runs in
  // one); 0: no scope waiter.
  int scope_tasks;
  // Whether the scope's tasks end as soon as they run; otherwise they never
  // do, and the waiting thread waits for good.
  bool scope_tasks_end;
  // Every schedule with at most this many preemptions is run.
  int preemptions;
  // Whether the scope keeps to itself: its tasks are held in its list and
  // offered to the pool's runners, and its waiting thread runs only them.
  bool held = false;
};

class Pool {
 public:
  explicit Pool(const Shape& shape) : shape_(shape), queues_(4) {
    const std::size_t threads = shape.workers + 1 + (shape.scope_tasks > 0 ? 1 : 0);
    for (std::size_t t = 0; t < threads; ++t) parkers_.push_back(std::make_unique<ModelParker>(t));
    busy_.assign(threads, false);
    random_.assign(threads, 0x9e3779b9u);
    // The scope's waiting thread has a spare ring, as in the pool.
    queues_.make(shape.workers, 1);
    protocol_.set_workers(shape.workers, shape.cpus);
    for (std::size_t w = 0; w < shape.workers; ++w) protocol_.set_worker_parker(w, parkers_[w].get());
  }

  [[nodiscard]] std::size_t spawner() const noexcept { return shape_.workers; }
  [[nodiscard]] std::size_t waiter() const noexcept { return shape_.workers + 1; }

  // ---- what the pool's threads see
  Protocol& sleep() noexcept { return protocol_; }
  ModelParker* parker(std::size_t thread) noexcept { return parkers_[thread].get(); }
  // The thread's own ring: a worker's, the waiting thread's spare one; the
  // spawner has none.
  ModelRing* own(std::size_t thread) noexcept {
    if (thread < shape_.workers) return &queues_.queue(thread);
    if (thread == waiter()) return &queues_.queue(shape_.workers);
    return nullptr;
  }

  // As PoolCore::find_task, without patience (as on a thread that does not
  // spin: another worker's mail at once).
  ModelTask* find(std::size_t thread) noexcept {
    return queues_.find_task(own(thread), nullptr, std::chrono::nanoseconds{0}, random_[thread], protocol_);
  }
  ModelTask* find_waiting() noexcept {
    return queues_.find_task_waiting(own(waiter()), nullptr, std::chrono::nanoseconds{0}, random_[waiter()],
                                     protocol_);
  }
  // As PoolCore::run_found: an offered task runs only when this runner
  // claims it first.
  void run_found(ModelTask* found) {
    if (!ModelQueues::is_offered(found)) {
      execute(found);
      return;
    }
    (void)run_if_claimed(ModelQueues::offered_task(found));
  }
  bool run_if_claimed(ModelTask* task) {
    if (task->claimed.exchange(true)) return false;
    execute(task);
    return true;
  }
  // The scope's side of a held task: listed for the runners, which are
  // woken as for a spawn.
  void offer(ModelTask* task) {
    (void)offer_and_notify(queues_, protocol_, task, [] {});
  }
  bool has_work() noexcept { return queues_.has_work(); }
  void execute(ModelTask* task) {
    task->taken = true;
    const std::size_t me = scheduler->running();
    for (int i = 0; i < task->spawns; ++i) spawn(new_task(false), own(me), nullptr, nullptr);
    if (!task->ends && task->spawns == 0) {
      // Busy for good.
      busy_[me] = true;
      for (;;) scheduler->block();
    }
    task->done.store(true);
    if (shape_.scope_tasks > 0) parker(waiter())->unpark_if_awaiting(task);
  }

  // ---- the spawner's side, through the pool's own spawn and burst steps
  struct Burst {
    std::size_t spawned = 0;
    std::uint64_t mailed = 0;
  };
  void spawn(ModelTask* task, ModelRing* from, Burst* burst, const ModelParker* waiter) {
    spawn_and_notify(queues_, protocol_, task, from, burst, waiter);
  }
  void close(const Burst& burst, bool closer_runs_pool) {
    protocol_.close_burst(burst.spawned, burst.mailed, closer_runs_pool, false);
  }

  ModelTask* new_task(bool ends, int spawns = 0) {
    tasks_.push_back(std::make_unique<ModelTask>());
    tasks_.back()->id = static_cast<int>(tasks_.size());
    tasks_.back()->ends = ends;
    tasks_.back()->spawns = spawns;
    return tasks_.back().get();
  }

  // The state the test checks: a queued task while a runner sleeps and no
  // thread is left that could take a step (the spawner done, every other
  // runner asleep or busy for good). A queued task is one spawned and not
  // yet taken by a runner.
  std::optional<std::string> lost_wake_up() const {
    std::size_t queued = 0;
    std::size_t held = 0;
    for (const auto& t : tasks_) {
      if (t->taken) continue;
      ++(t->held ? held : queued);
    }
    if (queued + held == 0) return std::nullopt;
    bool worker_asleep = false;
    bool waiter_asleep = false;
    for (std::size_t t = 0; t < busy_.size(); ++t) {
      if (t == spawner()) {
        if (!scheduler->finished(t)) return std::nullopt;
        continue;
      }
      if (scheduler->finished(t) || busy_[t]) continue;
      if (!scheduler->blocked(t)) return std::nullopt;  // awake: it will look
      (t < shape_.workers ? worker_asleep : waiter_asleep) |= parkers_[t]->asleep();
    }
    // The waiting thread of a scope that keeps to itself runs only the
    // scope's tasks: asleep, it leaves the pool's own to the workers.
    const bool lost = (queued != 0 && (worker_asleep || (waiter_asleep && !shape_.held))) ||
                      (held != 0 && (worker_asleep || waiter_asleep));
    if (!lost) return std::nullopt;
    std::ostringstream out;
    out << queued + held << " task(s) queued while a runner sleeps and no thread can go on (searching "
        << protocol_.searching() << ", sleeping " << protocol_.sleeping() << ")";
    return out.str();
  }

 private:
  const Shape& shape_;
  Protocol protocol_;
  ModelQueues queues_;
  std::vector<std::unique_ptr<ModelParker>> parkers_;
  std::vector<std::unique_ptr<ModelTask>> tasks_;
  std::vector<bool> busy_;
  std::vector<std::uint32_t> random_;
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
  void execute(ModelTask* task) { pool.run_found(task); }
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
      ModelTask* task = pool.find_waiting();
      if (task == nullptr) break;
      pool.run_found(task);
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
  ModelTask* find_waiting() { return pool.find_waiting(); }
  void execute(ModelTask* task) { pool.run_found(task); }
  void doze() {
    parker()->park_unless([&] { return front->done.load(); }, front);
  }
};

// As the pool's HeldWaitEnv: the waiting thread of a scope that keeps to
// itself runs the scope's own tasks that nobody has claimed, and nothing
// else; it is no runner of the pool.
struct HeldEnv {
  Pool& pool;
  ModelTask* front;
  const std::vector<ModelTask*>& listed;
  bool finished() { return front->done.load(); }
  ModelTask* ready() {
    for (ModelTask* task : listed) {
      if (!task->claimed.load()) return task;
    }
    return nullptr;
  }
  bool run_step() {
    ModelTask* task = ready();
    return task != nullptr && pool.run_if_claimed(task);
  }
  static bool ticks_pool() { return false; }
  bool looks_ready() { return finished() || ready() != nullptr; }
  template <class Ready>
  bool spin_until(Ready&& ready) {
    return ready();
  }
  Protocol& sleep() { return pool.sleep(); }
  ModelParker* parker() { return pool.parker(pool.waiter()); }
  static bool wake_cause() { return false; }
  static ModelTask* find_waiting() { return nullptr; }
  void execute(ModelTask* task) { pool.run_found(task); }
  void doze() {
    parker()->park_unless([&] { return front->done.load() || ready() != nullptr; }, front);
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
        if (n == 1 || n < 0) {
          pool.spawn(n < 0 ? pool.new_task(true, -n) : pool.new_task(false), nullptr, nullptr, nullptr);
          continue;
        }
        Pool::Burst burst;
        for (int i = 0; i < n; ++i) pool.spawn(pool.new_task(false), nullptr, &burst, nullptr);
        pool.close(burst, false);
      }
    });
    if (shape.scope_tasks > 0) {
      bodies.emplace_back([&] {
        std::vector<ModelTask*> tasks;
        if (shape.held) {
          // Listed first, then offered: a runner may take the offer at once.
          for (int i = 0; i < shape.scope_tasks; ++i) {
            tasks.push_back(pool.new_task(shape.scope_tasks_end));
            tasks.back()->held = true;
            pool.offer(tasks.back());
          }
          for (ModelTask* front : tasks) {
            HeldEnv env{pool, front, tasks};
            wait_in_scope(env);
          }
          return;
        }
        Pool::Burst burst;
        for (int i = 0; i < shape.scope_tasks; ++i) {
          tasks.push_back(pool.new_task(shape.scope_tasks_end));
          pool.spawn(tasks.back(), pool.own(pool.waiter()), &burst, pool.parker(pool.waiter()));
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
// shapes, 1 for the rest: 2 for every shape is 722,000 schedules, a few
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
    // A task that a worker runs spawns two more into the worker's own ring:
    // the other worker must see them or be woken for them.
    {"a worker's task spawns two", 2, 2, {-2}, 0, true, 2},
    // A scope that keeps to itself offers its tasks to the workers while its
    // waiting thread runs one of them for good: a worker must take the
    // other, and a spawn beside them needs a runner of its own.
    {"offers of a scope that keeps to itself", 2, 2, {}, 2, false, 1, true},
    {"offers and single spawns", 2, 2, {1}, 2, false, 1, true},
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
