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
           std::function<std::optional<std::string>()> check, std::optional<std::uint64_t> seed = std::nullopt) {
    seed_ = seed;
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
    clocks_.assign(threads_.size(), Clock(threads_.size(), 0));
    for (std::size_t i = 0; i < threads_.size(); ++i) clocks_[i][i] = 1;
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

  // Happens-before, for the plain data the model checks (see ModelData):
  // each thread's vector clock, joined by what it acquires and handed on by
  // what it releases. Off while the run is set up or checked.
  using Clock = std::vector<std::uint32_t>;
  [[nodiscard]] bool tracking() const noexcept { return started_ && !checking_ && !aborting_; }
  Clock& clock() noexcept { return clocks_[running_]; }
  void acquire(const Clock& from) noexcept {
    if (!tracking()) return;
    Clock& mine = clock();
    for (std::size_t i = 0; i < from.size() && i < mine.size(); ++i) mine[i] = std::max(mine[i], from[i]);
  }
  // Joins the running thread's clock into `into` and starts its next epoch.
  void release(Clock& into, bool replace = false) noexcept {
    if (!tracking()) return;
    Clock& mine = clock();
    if (replace || into.size() != mine.size()) {
      into = mine;
    } else {
      for (std::size_t i = 0; i < mine.size(); ++i) into[i] = std::max(into[i], mine[i]);
    }
    ++mine[running_];
  }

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
    std::size_t chosen = step < replay_.size() ? replay_[step] : 0;
    if (seed_) {
      // A random schedule: at a point the running thread goes on most of
      // the time (a preemption now and then), elsewhere any thread may.
      *seed_ = *seed_ * 6364136223846793005u + 1442695040888963407u;
      const auto r = static_cast<std::size_t>(*seed_ >> 33);
      chosen = at_point ? (r % PREEMPT_ONE_IN == 0 ? (r / PREEMPT_ONE_IN) % options : 0) : r % options;
    }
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
  // Set for a random schedule: the state of its generator.
  std::optional<std::uint64_t> seed_;
  static constexpr std::size_t PREEMPT_ONE_IN = 8;
  int preemptions_left_ = 0;
  std::vector<Pick> picks_;
  std::vector<State> states_;
  std::vector<std::vector<std::function<void()>>> buffers_;
  std::vector<Clock> clocks_;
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
    if (acquires(order)) scheduler->acquire(released_);
    return seen();
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    if (order != std::memory_order_seq_cst && scheduler->buffering()) {
      const std::size_t me = scheduler->running();
      buffered_.emplace_back(me, value);
      // A release store hands on the clock of its moment; a relaxed one
      // ends the release sequence.
      Scheduler::Clock clock;
      if (releases(order)) scheduler->release(clock, true);
      scheduler->buffer([this, me, clock = std::move(clock)] {
        for (auto it = buffered_.begin(); it != buffered_.end(); ++it) {
          if (it->first != me) continue;
          value_ = it->second;
          released_ = clock;
          buffered_.erase(it);
          return;
        }
      });
      return;
    }
    step();
    value_ = value;
    scheduler->release(released_, true);
  }
  T fetch_add(T delta, std::memory_order order = std::memory_order_seq_cst) noexcept {
    step();
    modify(order);
    return std::exchange(value_, static_cast<T>(value_ + delta));
  }
  T fetch_sub(T delta, std::memory_order order = std::memory_order_seq_cst) noexcept {
    step();
    modify(order);
    return std::exchange(value_, static_cast<T>(value_ - delta));
  }
  T exchange(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    step();
    modify(order);
    return std::exchange(value_, value);
  }
  bool compare_exchange_strong(T& expected, T desired, std::memory_order success = std::memory_order_seq_cst,
                               std::memory_order failure = std::memory_order_seq_cst) noexcept {
    step();
    if (value_ == expected) {
      modify(success);
      value_ = desired;
      return true;
    }
    if (acquires(failure)) scheduler->acquire(released_);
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
  static bool acquires(std::memory_order order) noexcept {
    return order == std::memory_order_acquire || order == std::memory_order_acq_rel ||
           order == std::memory_order_seq_cst || order == std::memory_order_consume;
  }
  static bool releases(std::memory_order order) noexcept {
    return order == std::memory_order_release || order == std::memory_order_acq_rel ||
           order == std::memory_order_seq_cst;
  }
  // A read-modify-write reads the latest value, so it continues the release
  // sequence whatever its order; with acquire it takes the clock, with
  // release it adds its own.
  void modify(std::memory_order order) noexcept {
    if (acquires(order)) scheduler->acquire(released_);
    if (releases(order)) scheduler->release(released_);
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
  Scheduler::Clock released_;
};

// Plain data shared between the model's threads, written and read only
// where the code under test orders the accesses: an access that does not
// happen after the last write (by the threads' vector clocks) is a data race,
// and ends the run with `race`.
template <class T>
class ModelData {
 public:
  ModelData() = default;
  explicit ModelData(T value) : value_(value) {}
  [[nodiscard]] T read() {
    check();
    return value_;
  }
  void write(T value) {
    check();
    value_ = value;
    if (scheduler->tracking()) {
      writer_ = scheduler->running();
      epoch_ = scheduler->clock()[writer_];
    }
  }
  [[nodiscard]] bool raced() const noexcept { return raced_; }

 private:
  void check() {
    if (!scheduler->tracking() || writer_ == NONE) return;
    if (scheduler->clock()[writer_] < epoch_) raced_ = true;
  }
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  T value_{};
  std::size_t writer_ = NONE;
  std::uint32_t epoch_ = 0;
  bool raced_ = false;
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
    scheduler->acquire(clock_);
  }
  void unlock() noexcept {
    scheduler->flush();
    scheduler->release(clock_, true);
    held_ = false;
    for (std::size_t t : waiting_) scheduler->unblock(t);
    waiting_.clear();
  }

 private:
  bool held_ = false;
  std::vector<std::size_t> waiting_;
  Scheduler::Clock clock_;
};

// A one-token latch, as the pool's Parker: an unpark before the park makes
// the park return at once.
class ModelParker {
 public:
  explicit ModelParker(std::size_t thread) noexcept : thread_(thread) {}
  void unpark() noexcept {
    scheduler->point();
    scheduler->flush();
    scheduler->release(clock_);
    token_ = true;
    scheduler->unblock(thread_);
  }
  // The task-end wake-up of a scope's waiting thread: only while it sleeps
  // for that task (or for none), or for any failed one.
  void unpark_if_awaiting(const void* task, bool failed = false) noexcept {
    scheduler->point();
    scheduler->flush();
    if (parked_ && (failed || awaited_ == nullptr || awaited_ == task)) {
      scheduler->release(clock_);
      token_ = true;
      scheduler->unblock(thread_);
    }
  }
  // The wake-up after a listing from another thread: only while the owner
  // sleeps for listings or for no task in particular.
  void unpark_for_listing() noexcept {
    scheduler->point();
    scheduler->flush();
    if (parked_ && (awaited_ == nullptr || listings_)) {
      scheduler->release(clock_);
      token_ = true;
      scheduler->unblock(thread_);
    }
  }
  template <class Ready>
  void park_unless(Ready&& ready, const void* awaited = nullptr, bool listings = false) {
    scheduler->point();
    scheduler->flush();
    if (std::exchange(token_, false)) {
      scheduler->acquire(clock_);
      return;
    }
    parked_ = true;
    awaited_ = awaited;
    listings_ = listings;
    if (!ready()) {
      while (!token_) scheduler->block();
      token_ = false;
      scheduler->acquire(clock_);
    }
    parked_ = false;
    awaited_ = nullptr;
    listings_ = false;
  }
  [[nodiscard]] bool asleep() const noexcept { return parked_ && scheduler->blocked(thread_); }

 private:
  std::size_t thread_;
  bool token_ = false;
  bool parked_ = false;
  const void* awaited_ = nullptr;
  bool listings_ = false;
  Scheduler::Clock clock_;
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
  void step() {
    scheduler->point();
    scheduler->flush();
    // The platform's queue orders a push before the pop that takes it; as a
    // lock does, coarser than that.
    scheduler->acquire(clock_);
    scheduler->release(clock_);
  }
  Scheduler::Clock clock_;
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
  // The pool never ends while the spawner's shape runs.
  static bool shutting_down() noexcept { return false; }
  bool wake_cause() noexcept { return has_work(); }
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

// A worker's view of a model pool (`P`: sleep, parker, find, run_found,
// shutting_down, wake_cause), as the pool's WorkerEnv.
template <class P>
struct WorkerEnv {
  P& pool;
  std::size_t index;
  auto& sleep() { return pool.sleep(); }
  ModelParker* parker() { return pool.parker(index); }
  void run_local() {}
  bool shutting_down() { return pool.shutting_down(); }
  auto* find(const SearchStart*) { return pool.find(index); }
  // The model's threads may run on one CPU: they never look on.
  bool spins() { return false; }
  template <class Ready>
  bool spin_until(Ready&& ready) {
    return ready();
  }
  template <class Ready>
  void linger(Ready&&) {}
  bool wake_cause() { return pool.wake_cause(); }
  template <class Task>
  void execute(Task* task) {
    pool.run_found(task);
  }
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
        WorkerEnv<Pool> env{pool, w};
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

// ---- the scope's own code over generated programs ---------------------------
//
// The scope's spawn, listing, offers, claims, collection and close
// (scope_protocol.hpp), the steps on the task word (task_word.hpp), the
// pool's run queues, offers and sleep protocol and its workers' loop, all the
// pool's own code, run here on the model's synchronisation under random
// schedules, driven by generated programs: spawn trees of the scope's thread
// and of running tasks, failures anywhere, a thread outside the pool that
// spawns into the scope and wakes async tasks at a moment of its own, scopes
// nested in tasks to the bound and past it (where they keep to themselves),
// tasks that wait for a later sibling, on 1 to 4 workers. After each run:
// every task spawned ran exactly once or was dropped by a scope that
// returned a failure, every scope that returned success collected every
// task spawned into it, every thread's wait ended, and every task block was
// freed.

#include "scope_protocol.hpp"
#include "task_word.hpp"

namespace kelvra_tasks::detail {
namespace scope_model {

using sleep_protocol_test::ModelAtomic;
using sleep_protocol_test::ModelData;
using sleep_protocol_test::ModelParker;
using sleep_protocol_test::ModelQueue;
using sleep_protocol_test::ModelSync;
using sleep_protocol_test::RunOver;
using sleep_protocol_test::Scheduler;
using sleep_protocol_test::scheduler;

// A one-shot event: set by the task that feeds it, or closed when that task
// is dropped unrun (as a channel whose only sender is gone). Waiting blocks
// the model thread, as a blocking receive does.
struct Latch {
  bool done = false;
  bool set = false;
  std::vector<std::size_t> waiters;
  Scheduler::Clock clock;
  void finish(bool by_setting) {
    scheduler->point();
    if (done) return;
    scheduler->release(clock);
    done = true;
    set = by_setting;
    for (const std::size_t w : waiters) scheduler->unblock(w);
    waiters.clear();
  }
  void wait() {
    scheduler->point();
    while (!done) {
      waiters.push_back(scheduler->running());
      scheduler->block();
    }
    scheduler->acquire(clock);
  }
};

enum class Kind {
  Leaf,     // ends
  Fail,     // panics
  Spawner,  // spawns its children into its scope from its runner, then ends
  Waiter,   // waits for `latch` (fed by a later sibling), then ends
  Feeder,   // sets `latch`, then ends; dropped unrun, it closes it
  Async,    // a future: pending at its first poll, woken by `waker`, then ready
  Nested,   // opens a scope of its own with its children and waits in it
  Opener,   // sets `latch` (the outside thread's go), then waits for `second`
};

enum class WokenBy { Outside, Sibling };

struct Node {
  Kind kind = Kind::Leaf;
  SpawnTarget target = SpawnTarget::Pool;
  int latch = -1;
  int second = -1;
  // Async: who wakes it; with Sibling, the Feeder of `latch` does.
  WokenBy woken_by = WokenBy::Outside;
  std::vector<Node> children;
};

Node make_node(Kind kind, SpawnTarget target = SpawnTarget::Pool, int latch = -1, int second = -1,
               WokenBy woken_by = WokenBy::Outside) {
  Node node;
  node.kind = kind;
  node.target = target;
  node.latch = latch;
  node.second = second;
  node.woken_by = woken_by;
  return node;
}

class World;
struct MScope;

struct MTask {
  ModelAtomic<std::uint32_t> word{START_REFS};
  // For the pool's offers.
  ModelAtomic<bool> offered{false};
  ModelAtomic<MTask*> next{nullptr};
  MTask* scope_link = nullptr;
  const Node* node = nullptr;
  MScope* scope = nullptr;
  ModelParker* scope_waiter = nullptr;
  bool held = false;
  bool async = false;
  // What the check reads (plain: the model's threads take turns).
  int runs = 0;
  bool polled = false;
  bool dropped = false;
  bool freed = false;
  bool failed = false;
  // The callable (an async task's future) and the outcome, in the block:
  // written by the spawner, the runners and whoever drops the work, read by
  // the runners and the collector, each only where the code orders it.
  ModelData<int> work;
  ModelData<int> outcome;
};

using MRing = RunQueue<ModelSync, MTask, 4>;
using MQueues = PoolQueues<ModelSync, MTask, MRing>;
using MProtocol = SleepProtocol<ModelSync>;

// A scope of the model: its list (the scope's own array and the stack of
// other threads' spawns), its thread and what it returned.
struct MScope {
  std::size_t owner = 0;
  ModelParker* parker = nullptr;
  bool held = false;
  bool offers = false;
  std::vector<MTask*> list;
  ModelAtomic<MTask*> foreign{nullptr};
  std::size_t cursor = 0;
  int spawned = 0;
  int collected = 0;
  bool returned = false;
  bool failed = false;
};

// One generated program and the pool it runs on.
struct Program {
  std::size_t workers = 1;
  // The scope waits the main thread is in as it opens the root scope: at
  // the bound, the root scope keeps to itself.
  std::uint32_t root_depth = 0;
  std::vector<Node> root;
  int latches = 0;
  // The outside thread: waits for latch `go` (set by an Opener, closed when
  // it is dropped) and then spawns `fed` into the root scope; wakes the
  // async tasks woken by it.
  int go = -1;
  Node fed;
  // Tasks it spawns with it, just before.
  std::vector<Node> extra;
  // The latches of the async tasks it wakes (each done once its task
  // registered its waker, or was dropped), in the order it wakes them.
  std::vector<int> outside_wakes;
  std::string text;
};

// Scope waits a model thread may be in before the next scope it opens keeps
// to itself (the pool's is larger; the rule is the same).
constexpr std::uint32_t MODEL_NESTED_WAITS = 1;

// Spawns outside any burst.
struct NoBurst {
  std::size_t spawned;
  std::uint64_t mailed;
};

class World {
 public:
  World(const Program& program)
      : program_(program), queues_(4), latches_(static_cast<std::size_t>(program.latches)) {
    const std::size_t threads = threads_count();
    for (std::size_t t = 0; t < threads; ++t) parkers_.push_back(std::make_unique<ModelParker>(t));
    random_.assign(threads, 0x9e3779b9u);
    nested_.assign(threads, 0);
    thread_queues_.resize(threads);
    for (auto& q : thread_queues_) q = std::make_unique<ModelQueue<MTask*>>();
    queues_.make(program.workers, 1);
    protocol_.set_workers(program.workers, program.workers + 1);
    for (std::size_t w = 0; w < program.workers; ++w) protocol_.set_worker_parker(w, parkers_[w].get());
  }

  [[nodiscard]] std::size_t threads_count() const noexcept { return program_.workers + 2; }
  [[nodiscard]] std::size_t main_thread() const noexcept { return program_.workers; }
  [[nodiscard]] std::size_t outside_thread() const noexcept { return program_.workers + 1; }

  // ---- the pool's threads
  MProtocol& sleep() noexcept { return protocol_; }
  ModelParker* parker(std::size_t thread) noexcept { return parkers_[thread].get(); }
  MRing* own(std::size_t thread) noexcept {
    if (thread < program_.workers) return &queues_.queue(thread);
    if (thread == main_thread()) return &queues_.queue(program_.workers);
    return nullptr;
  }
  MTask* find(std::size_t thread) noexcept {
    return queues_.find_task(own(thread), nullptr, std::chrono::nanoseconds{0}, random_[thread], protocol_);
  }
  MTask* find_waiting(std::size_t thread) noexcept {
    return queues_.find_task_waiting(own(thread), nullptr, std::chrono::nanoseconds{0}, random_[thread], protocol_);
  }
  bool has_work() const noexcept { return queues_.has_work(); }
  bool shutting_down() noexcept { return shutdown_.load(); }
  bool wake_cause() noexcept { return has_work() || shutdown_.load(); }
  void shut_down() {
    protocol_.wake_all([this] { shutdown_.store(true); });
  }

  // As PoolCore::run_found.
  void run_found(MTask* found) {
    if (!MQueues::is_offered(found)) {
      execute(found);
      return;
    }
    MTask* task = MQueues::offered_task(found);
    (void)run_if_claimed(task);
    release(task, WAKER_REF);
  }
  // As detail::execute: a task of a run queue.
  void execute(MTask* task) {
    if (!claim_queued(task->word)) {
      release(task, QUEUE_REF);
      return;
    }
    run_claimed(task);
  }
  // As detail::run_if_claimed: a held task, from its list or an offer.
  bool run_if_claimed(MTask* task) {
    if (!claim_to_run(task->word)) return false;
    run_claimed(task);
    return true;
  }
  // A thread's executor (tasks spawned for the scope's thread).
  bool run_thread_queue(std::size_t thread) {
    std::optional<MTask*> task = thread_queues_[thread]->pop();
    if (!task) return false;
    execute(*task);
    return true;
  }
  bool thread_queue_has(std::size_t thread) const { return thread_queues_[thread]->size() != 0; }

  // ---- handing tasks over
  // As PoolCore::schedule: a woken held task goes to its scope's thread and
  // to the offers, anything else to the spawner's ring or the injector.
  void schedule(MTask* task) {
    if (task->held) {
      task->scope_waiter->unpark();
      offer(task);
      return;
    }
    spawn_and_notify(queues_, protocol_, task, own(scheduler->running()), static_cast<NoBurst*>(nullptr),
                     task->scope_waiter);
  }
  void offer(MTask* task) {
    (void)offer_and_notify(queues_, protocol_, task, [task] { task->word.fetch_add(WAKER_REF); });
  }
  void schedule_on_thread(std::size_t thread, MTask* task) {
    (void)thread_queues_[thread]->push(task);
    parkers_[thread]->unpark();
  }

  // ---- task blocks
  MTask* make_task(const Node* node, MScope* scope) {
    tasks_.push_back(std::make_unique<MTask>());
    MTask* task = tasks_.back().get();
    task->node = node;
    task->scope = scope;
    task->async = node->kind == Kind::Async;
    return task;
  }
  void release(MTask* task, std::uint32_t ref) {
    if (release_word(task->word, ref)) free(task);
  }
  void release_finished(MTask* task) { release(task, HANDLE_REF); }
  void free(MTask* task) {
    if (task->freed) complaint_ = "a task block was freed twice";
    task->freed = true;
  }

  // As try_cancel with a later suspension point.
  bool try_cancel(MTask* task, bool* was_queued) {
    std::uint32_t before = 0;
    if (claim_to_cancel(task->word, task->async, true, before) != CancelClaim::Claimed) return false;
    drop_work(task);
    end_cancelled(task);
    *was_queued = (before & IDLE) == 0;
    if (before & IDLE) release(task, QUEUE_REF);
    return true;
  }
  void drop_work(MTask* task) {
    task->dropped = true;
    task->work.write(0);
    const Node& node = *task->node;
    // What the dropped callable held goes with it: its senders (a feeder's
    // latch closes, and wakes the async tasks it would have woken), an async
    // task's own latches.
    if (node.kind == Kind::Feeder || node.kind == Kind::Opener) latch(node.latch).finish(false);
    if (node.kind == Kind::Feeder && node.woken_by == WokenBy::Sibling) wake_all_of(node.latch);
    if (node.kind == Kind::Async) {
      if (node.woken_by == WokenBy::Outside) latch(node.latch).finish(false);
      if (node.second >= 0) latch(node.second).finish(false);
    }
  }
  void end_cancelled(MTask* task) {
    ModelParker* waiter = task->scope_waiter;
    task->word.fetch_add(RUNNING_TO_CANCELLED);
    waiter->unpark_if_awaiting(task, true);
  }
  void complete(MTask* task) {
    ModelParker* waiter = task->scope_waiter;
    const bool failed = task->failed;
    task->outcome.write(failed ? 2 : 1);
    const std::uint32_t before = complete_word(task->word);
    waiter->unpark_if_awaiting(task, failed);
    if ((before & REF_MASK) == QUEUE_REF) free(task);
  }

  void run_claimed(MTask* task) {
    if (++task->runs > 1) complaint_ = "a task ran twice";
    if (task->async) {
      poll(task);
      return;
    }
    if (task->dropped) complaint_ = "a dropped task ran";
    (void)task->work.read();
    run_body(task);
    complete(task);
  }

  // An async task: at its first poll, ready when what it waits for is done
  // already, else pending with its waker handed to whoever wakes it (a later
  // sibling, or the outside thread); ready at the next poll.
  void poll(MTask* task) {
    const Node& node = *task->node;
    // The poll reads and writes the future.
    task->work.write(task->work.read() + 1);
    if (!task->polled) {
      task->polled = true;
      task->word.fetch_add(WAKER_REF);
      const int by = node.woken_by == WokenBy::Sibling ? node.latch : -1;
      // The look and the registration are one step, as under a channel's
      // lock.
      if (by >= 0 && latch(by).done) {
        release(task, WAKER_REF);
      } else {
        wakers_.push_back(Waker{task, by});
        if (by < 0) latch(node.latch).finish(true);
        switch (end_pending_poll(task->word)) {
          case PendingEnd::Cancel:
            --task->runs;
            drop_work(task);
            end_cancelled(task);
            release(task, QUEUE_REF);
            return;
          case PendingEnd::Requeue:
            --task->runs;
            schedule(task);
            return;
          case PendingEnd::Idle:
            --task->runs;
            return;
        }
      }
    }
    if (node.second >= 0) latch(node.second).finish(true);
    complete(task);
  }
  // Wakes the async tasks waiting for `by` (-1: the outside thread's).
  void wake_all_of(int by) {
    // By position: a wake-up is a step, and other threads may register
    // meanwhile.
    for (std::size_t i = 0; i < wakers_.size(); ++i) {
      Waker& w = wakers_[i];
      if (w.task == nullptr || w.by != by) continue;
      MTask* task = std::exchange(w.task, nullptr);
      if (wake_word(task->word)) schedule(task);
      release(task, WAKER_REF);
    }
  }

  Latch& latch(int index) { return latches_[static_cast<std::size_t>(index)]; }

  // ---- scopes
  // Opens a scope on the running thread, spawns `nodes` into it, collects,
  // closes; answers whether it returned a failure.
  bool run_scope(const std::vector<Node>& nodes);
  void spawn(MScope& scope, const Node& node);
  void run_body(MTask* task);

  // The running thread is inside this many scope waits from here on.
  void enter_waits(std::uint32_t waits) { nested_[scheduler->running()] = waits; }

  // ---- the checks
  [[nodiscard]] MScope* root_scope() const noexcept { return scopes_.empty() ? nullptr : scopes_.front().get(); }
  [[nodiscard]] const std::optional<std::string>& complaint() const noexcept { return complaint_; }
  std::optional<std::string> final_check(const Scheduler& run) {
    for (std::size_t t = 0; t < threads_count(); ++t) {
      if (!run.finished(t)) return "a wait never ended: thread " + std::to_string(t) + " is blocked";
    }
    // What the pool's end gives back.
    queues_.drain([this](MTask* task) { abandon(task); });
    while (MTask* found = queues_.take_offered()) release(MQueues::offered_task(found), WAKER_REF);
    for (auto& q : thread_queues_) {
      while (std::optional<MTask*> task = q->pop()) abandon(*task);
    }
    for (const auto& scope : scopes_) {
      if (!scope->returned) continue;
      if (!scope->failed && scope->collected != scope->spawned) {
        return "a scope returned success with " + std::to_string(scope->collected) + " of its " +
               std::to_string(scope->spawned) + " tasks";
      }
    }
    for (const auto& task : tasks_) {
      if (task->work.raced() || task->outcome.raced()) return "a data race on a task's block";
      if (task->runs == 1) {
        if (!task->freed) return "a task that ran was never freed";
        continue;
      }
      if (task->runs > 1) return "a task ran twice";
      if (!task->dropped) return "a task neither ran nor was dropped";
      if (!task->scope->failed) return "a task was dropped by a scope that returned success";
      if (!task->freed) return "a dropped task was never freed";
    }
    return std::nullopt;
  }

 private:
  struct Waker {
    MTask* task;
    int by;
  };
  void abandon(MTask* task) {
    bool was_queued = false;
    (void)try_cancel(task, &was_queued);
    release(task, QUEUE_REF);
  }

  friend struct MSpawnEnv;
  friend struct MListEnv;
  friend struct MWaitEnv;
  friend struct MHeldEnv;

  const Program& program_;
  MProtocol protocol_;
  MQueues queues_;
  ModelAtomic<bool> shutdown_{false};
  std::vector<std::unique_ptr<ModelParker>> parkers_;
  std::vector<std::unique_ptr<ModelQueue<MTask*>>> thread_queues_;
  std::vector<std::uint32_t> random_;
  std::vector<std::uint32_t> nested_;
  std::vector<Latch> latches_;
  std::deque<Waker> wakers_;
  std::vector<std::unique_ptr<MTask>> tasks_;
  std::vector<std::unique_ptr<MScope>> scopes_;
  std::optional<std::string> complaint_;
};

// ---- the scope's views, as ScopeCore's ---------------------------------------

struct MSpawnEnv {
  World& world;
  MScope& scope;

  bool on_scope_thread() const noexcept { return scheduler->running() == scope.owner; }
  bool holds(SpawnTarget) const noexcept { return scope.held; }
  bool offers() const noexcept { return scope.offers; }
  void prepare(MTask* task, bool held, bool) const {
    task->scope_waiter = scope.parker;
    task->held = held;
    ++scope.spawned;
  }
  void list_own(MTask* task) const {
    gather(scope);
    scope.list.push_back(task);
  }
  void list_foreign(MTask* task) const noexcept { push_foreign(scope.foreign, task); }
  void offer(MTask* task) const { world.offer(task); }
  void hand_over(MTask* task, SpawnTarget target) const { hand_over_to(world, scope.owner, task, target); }

  struct After {
    World& world;
    std::size_t owner;
    ModelParker* waiter;
    void retain(MTask* task) const { task->word.fetch_add(WAKER_REF); }
    void release(MTask* task) const { world.release(task, WAKER_REF); }
    void wake_for_listing() const { waiter->unpark_for_listing(); }
    void offer(MTask* task) const { world.offer(task); }
    void hand_over(MTask* task, SpawnTarget target) const { hand_over_to(world, owner, task, target); }
  };
  After after_listing(SpawnTarget) const noexcept { return After{world, scope.owner, scope.parker}; }

  static void gather(MScope& scope) {
    MTask* ordered = take_foreign<ModelAtomic<MTask*>, MTask>(scope.foreign);
    while (ordered != nullptr) {
      MTask* next = ordered->scope_link;
      scope.list.push_back(ordered);
      ordered = next;
    }
  }
  static void hand_over_to(World& world, std::size_t owner, MTask* task, SpawnTarget target) {
    if (target == SpawnTarget::Pool) {
      world.schedule(task);
    } else {
      world.schedule_on_thread(owner, task);
    }
  }
};

struct MListEnv {
  World& world;
  MScope& scope;

  void gather() const { MSpawnEnv::gather(scope); }
  std::size_t size() const noexcept { return scope.list.size(); }
  std::size_t& cursor() const noexcept { return scope.cursor; }
  MTask* peek(std::size_t i) const noexcept { return i < scope.list.size() ? scope.list[i] : nullptr; }
  MTask* take(std::size_t i) const noexcept { return std::exchange(scope.list[i], nullptr); }
  static bool finished(MTask* task) noexcept { return is_finished_word(task->word.load()); }
  void wait_for(MTask* front) const;
  static void look_ahead() noexcept {}
  bool cancel(MTask* task) const {
    bool was_queued = false;
    if (!world.try_cancel(task, &was_queued)) return false;
    if (was_queued && task->held) world.release(task, QUEUE_REF);
    return true;
  }
  void release(MTask* task) const { world.release_finished(task); }
  bool has_foreign() const noexcept { return scope.foreign.load() != nullptr; }
  template <class Ready>
  void park_until(Ready&& ready) const {
    while (!ready()) scope.parker->park_unless(ready);
  }
};

// As ScopeWaitEnv: the waiting thread runs its executor's tasks and the
// pool's, and sleeps as one of the pool's runners.
struct MWaitEnv {
  World& world;
  MScope& scope;
  MTask* front;
  bool finished() { return MListEnv::finished(front); }
  bool run_step() {
    bool ran = world.run_thread_queue(scope.owner);
    if (ran && finished()) return true;
    for (int i = 0; i < 32; ++i) {
      MTask* task = world.find_waiting(scope.owner);
      if (task == nullptr) break;
      world.run_found(task);
      ran = true;
      if (finished()) break;
    }
    return ran;
  }
  static bool ticks_pool() { return true; }
  bool looks_ready() { return finished() || world.thread_queue_has(scope.owner) || world.has_work(); }
  template <class Ready>
  bool spin_until(Ready&& ready) {
    return ready();
  }
  MProtocol& sleep() { return world.sleep(); }
  ModelParker* parker() { return scope.parker; }
  bool wake_cause() { return world.has_work(); }
  MTask* find_waiting() { return world.find_waiting(scope.owner); }
  void execute(MTask* task) { world.run_found(task); }
  void doze() {
    scope.parker->park_unless([&] { return finished() || world.thread_queue_has(scope.owner); }, front);
  }
};

// As HeldWaitEnv: the waiting thread of a scope that keeps to itself runs the
// held tasks of its list and nothing else.
struct MHeldEnv {
  World& world;
  MScope& scope;
  MTask* front;
  bool finished() { return MListEnv::finished(front); }
  MTask* held_ready(bool gather) {
    const auto ready = [](MTask* task) {
      const std::uint32_t word = task->word.load();
      return task->held && phase_of(word) == TaskState::Queued && (word & IDLE) == 0;
    };
    if (ready(front)) return front;
    if (gather) MSpawnEnv::gather(scope);
    for (std::size_t i = scope.cursor + 1; i < scope.list.size(); ++i) {
      MTask* task = scope.list[i];
      if (task != nullptr && ready(task)) return task;
    }
    return nullptr;
  }
  bool run_step() {
    MTask* task = held_ready(true);
    return task != nullptr && world.run_if_claimed(task);
  }
  static bool ticks_pool() { return false; }
  bool looks_ready() { return finished() || held_ready(true) != nullptr; }
  template <class Ready>
  bool spin_until(Ready&& ready) {
    return ready();
  }
  MProtocol& sleep() { return world.sleep(); }
  ModelParker* parker() { return scope.parker; }
  static bool wake_cause() { return false; }
  static MTask* find_waiting() { return nullptr; }
  void execute(MTask* task) { world.run_found(task); }
  void doze() {
    scope.parker->park_unless(
        [&] { return finished() || scope.foreign.load() != nullptr || held_ready(false) != nullptr; }, front,
        true);
  }
};

void MListEnv::wait_for(MTask* front) const {
  std::uint32_t& waits = world.nested_[scope.owner];
  ++waits;
  if (scope.held) {
    MHeldEnv env{world, scope, front};
    wait_in_scope(env);
  } else {
    MWaitEnv env{world, scope, front};
    wait_in_scope(env);
  }
  --waits;
}

bool World::run_scope(const std::vector<Node>& nodes) {
  const std::size_t me = scheduler->running();
  scopes_.push_back(std::make_unique<MScope>());
  MScope& scope = *scopes_.back();
  scope.owner = me;
  scope.parker = parkers_[me].get();
  scope.held = nested_[me] >= MODEL_NESTED_WAITS;
  scope.offers = scope.held && program_.workers != 0;
  for (const Node& node : nodes) spawn(scope, node);
  MListEnv env{*this, scope};
  bool failed = false;
  while (MTask* task = scope_next_finished(env)) {
    const bool bad = phase_of(task->word.load()) == TaskState::Cancelled || task->outcome.read() == 2;
    release_finished(task);
    if (bad) {
      failed = true;
      break;
    }
    ++scope.collected;
  }
  scope_cancel_remaining(env);
  scope.failed = failed;
  scope.returned = true;
  return failed;
}

void World::spawn(MScope& scope, const Node& node) {
  MTask* task = make_task(&node, &scope);
  task->work.write(1);
  scope_spawn(MSpawnEnv{*this, scope}, task, node.target, task->async);
}

void World::run_body(MTask* task) {
  const Node& node = *task->node;
  switch (node.kind) {
    case Kind::Leaf:
    case Kind::Async:
      break;
    case Kind::Fail:
      task->failed = true;
      break;
    case Kind::Spawner:
      for (const Node& child : node.children) spawn(*task->scope, child);
      break;
    case Kind::Waiter:
      latch(node.latch).wait();
      break;
    case Kind::Feeder:
      latch(node.latch).finish(true);
      if (node.woken_by == WokenBy::Sibling) wake_all_of(node.latch);
      // A sender that then waits for its receiver.
      if (node.second >= 0) latch(node.second).wait();
      break;
    case Kind::Nested:
      task->failed = run_scope(node.children);
      break;
    case Kind::Opener:
      latch(node.latch).finish(true);
      latch(node.second).wait();
      break;
  }
}

// ---- generated programs ------------------------------------------------------

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed * 2862933555777941757u + 3037000493u) {}

  // A program whose waits can all end: a task that waits for another one
  // takes a runner, and so may each nested scope (its thread runs only its
  // own tasks past the bound, and a closing scope's thread runs nothing while
  // it waits for the tasks still running), so that with waits about, one
  // runner must be left beyond them for what they wait for.
  Program make() {
    for (;;) {
      Program p = make_any();
      int waits = 0;
      int nested = 0;
      count(p.root, waits, nested);
      if (p.go >= 0) ++waits;
      // The root scope's thread runs the pool's tasks too, unless the root
      // scope keeps to itself.
      const int runners = static_cast<int>(p.workers) + (p.root_depth == 0 ? 1 : 0);
      if (waits == 0 || waits + nested < runners) return p;
    }
  }

  Program make_any() {
    Program p;
    p.workers = 1 + pick(4);
    p.root_depth = pick(3) == 0 ? MODEL_NESTED_WAITS : 0;
    // Tasks that may wait for another one at once: fewer than the workers,
    // so that one is left for what they wait for (the Opener always may).
    waits_left_ = static_cast<int>(p.workers);
    program_ = &p;
    const bool outside_spawn = pick(2) == 0;
    if (outside_spawn) --waits_left_;
    fill(p.root, 0, 2 + static_cast<int>(pick(5)));
    if (outside_spawn) {
      // The outside thread's spawn: an Opener lets it go and waits for what
      // the spawned task feeds.
      p.go = p.latches++;
      const int fed = p.latches++;
      p.fed = make_node(Kind::Feeder, SpawnTarget::Pool, fed);
      fill_leaves(p.extra, static_cast<int>(pick(3)));
      p.root.insert(p.root.begin() + static_cast<std::ptrdiff_t>(pick(p.root.size() + 1)),
                    make_node(Kind::Opener, SpawnTarget::Pool, p.go, fed));
    }
    program_ = nullptr;
    p.text = describe(p);
    return p;
  }

  std::size_t pick(std::size_t n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(state_ >> 33) % n;
  }

 private:
  void fill(std::vector<Node>& out, int depth, int count) {
    for (int i = 0; i < count; ++i) {
      switch (pick(depth >= 2 ? 6 : 7)) {
        case 0:
        case 1:
          out.push_back(make_node(Kind::Leaf, pick(4) == 0 ? SpawnTarget::ScopeThread : SpawnTarget::Pool));
          break;
        case 2:
          out.push_back(make_node(Kind::Fail, pick(3) == 0 ? SpawnTarget::ScopeThread : SpawnTarget::Pool));
          break;
        case 3: {
          // Enough spawns to fill a ring of the model (four tasks), whose
          // older half goes to the injector; the first ones may be a wait
          // and what it waits for.
          Node spawner = make_node(Kind::Spawner);
          if (waits_left_ > 1 && pick(2) == 0) {
            --waits_left_;
            const int l = program_->latches++;
            spawner.children.push_back(make_node(Kind::Waiter, SpawnTarget::Pool, l));
            spawner.children.push_back(make_node(Kind::Feeder, SpawnTarget::Pool, l));
          }
          fill_leaves(spawner.children, 1 + static_cast<int>(pick(5)));
          out.push_back(std::move(spawner));
          break;
        }
        case 4: {
          if (waits_left_ <= 1) {
            out.push_back(make_node(Kind::Leaf));
            break;
          }
          // A wait for a later sibling.
          --waits_left_;
          const int l = program_->latches++;
          out.push_back(make_node(Kind::Waiter, SpawnTarget::Pool, l));
          if (pick(2) == 0) out.push_back(make_node(Kind::Leaf));
          out.push_back(make_node(Kind::Feeder, SpawnTarget::Pool, l));
          break;
        }
        case 5: {
          // An async task woken by the outside thread (only in the root
          // scope, whose tasks are all spawned), or by a later sibling that
          // may then wait for it as a blocking send does.
          const int l = program_->latches++;
          if (depth == 0 && pick(2) == 0) {
            program_->outside_wakes.push_back(l);
            out.push_back(make_node(Kind::Async, SpawnTarget::Pool, l, -1, WokenBy::Outside));
            break;
          }
          int done = -1;
          if (waits_left_ > 1 && pick(2) == 0) {
            --waits_left_;
            done = program_->latches++;
          }
          out.push_back(make_node(Kind::Async, SpawnTarget::Pool, l, done, WokenBy::Sibling));
          out.push_back(make_node(Kind::Feeder, SpawnTarget::Pool, l, done, WokenBy::Sibling));
          break;
        }
        case 6: {
          Node nested = make_node(Kind::Nested);
          fill(nested.children, depth + 1, 1 + static_cast<int>(pick(3)));
          out.push_back(std::move(nested));
          break;
        }
      }
    }
  }
  static void count(const std::vector<Node>& nodes, int& waits, int& nested) {
    for (const Node& n : nodes) {
      if (n.kind == Kind::Waiter || (n.kind == Kind::Feeder && n.second >= 0)) ++waits;
      if (n.kind == Kind::Nested) ++nested;
      count(n.children, waits, nested);
    }
  }
  void fill_leaves(std::vector<Node>& out, int count) {
    for (int i = 0; i < count; ++i) out.push_back(make_node(pick(5) == 0 ? Kind::Fail : Kind::Leaf));
  }

  static void describe_nodes(std::ostringstream& out, const std::vector<Node>& nodes) {
    static const char* const NAMES[] = {"leaf", "fail", "spawner", "waiter", "feeder", "async", "nested", "opener"};
    out << '[';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (i != 0) out << ' ';
      out << NAMES[static_cast<int>(n.kind)];
      if (n.target == SpawnTarget::ScopeThread) out << "@scope";
      if (n.latch >= 0) out << '#' << n.latch;
      if (n.kind == Kind::Async) out << (n.woken_by == WokenBy::Outside ? "<outside" : "<sibling");
      if (!n.children.empty()) describe_nodes(out, n.children);
    }
    out << ']';
  }
  static std::string describe(const Program& p) {
    std::ostringstream out;
    out << p.workers << " worker(s), " << (p.root_depth != 0 ? "keeping to itself " : "");
    describe_nodes(out, p.root);
    if (p.go >= 0) {
      out << ", outside spawns ";
      describe_nodes(out, p.extra);
      out << " and feeder#" << p.fed.latch << " after #" << p.go;
    }
    if (!p.outside_wakes.empty()) out << ", outside wakes " << p.outside_wakes.size();
    return out.str();
  }

  std::uint64_t state_;
  int waits_left_ = 0;
  Program* program_ = nullptr;
};

// ---- the runs -----------------------------------------------------------------


struct Outcome {
  std::size_t schedules = 0;
  std::optional<std::string> failure;
};

// One schedule of one program: the workers run the pool's worker loop, the
// main thread the root scope and then the pool's end, the outside thread its
// spawn and wake-ups.
std::optional<std::string> run_once(const Program& program, Scheduler& run, std::uint64_t seed) {
  auto owned = std::make_unique<World>(program);
  World& world = *owned;
  std::vector<std::function<void()>> bodies;
  for (std::size_t w = 0; w < program.workers; ++w) {
    bodies.emplace_back([&world, w] {
      sleep_protocol_test::WorkerEnv<World> env{world, w};
      run_worker(env);
    });
  }
  bool outside_done = false;
  Latch outside_ended;
  bodies.emplace_back([&] {
    world.enter_waits(program.root_depth);
    (void)world.run_scope(program.root);
    outside_ended.wait();
    world.shut_down();
  });
  bodies.emplace_back([&] {
    MScope* root = nullptr;
    const auto wake = [&](int l) {
      world.latch(l).wait();
      if (world.latch(l).set) world.wake_all_of(-1);
    };
    std::size_t next_wake = 0;
    // Half the wake-ups before the spawn, the rest after.
    for (; next_wake < program.outside_wakes.size() / 2; ++next_wake) wake(program.outside_wakes[next_wake]);
    if (program.go >= 0) {
      world.latch(program.go).wait();
      if (world.latch(program.go).set) {
        root = world.root_scope();
        for (const Node& node : program.extra) world.spawn(*root, node);
        world.spawn(*root, program.fed);
      }
    }
    for (; next_wake < program.outside_wakes.size(); ++next_wake) wake(program.outside_wakes[next_wake]);
    outside_done = true;
    outside_ended.finish(true);
  });
  run.run(std::move(bodies), {}, 0, [&world]() { return world.complaint(); }, seed);
  if (run.complaint()) {
    // The threads that were still runnable stay where they stopped, inside
    // this world: it is kept, and so is the scheduler (the exploration ends
    // here).
    (void)owned.release();
    return *run.complaint();
  }
  (void)outside_done;
  return world.final_check(run);
}

// Random schedules of generated programs, `programs` of them, `schedules`
// schedules each; stops at the first failure.
Outcome explore(std::uint64_t first_seed, int programs, int schedules) {
  Outcome outcome;
  for (int p = 0; p < programs && !outcome.failure; ++p) {
    Generator generator(first_seed + static_cast<std::uint64_t>(p));
    const Program program = generator.make();
    auto owned = std::make_unique<Scheduler>(program.workers + 2);
    Scheduler& run = *owned;
    scheduler = &run;
    for (int s = 0; s < schedules; ++s) {
      ++outcome.schedules;
      const std::uint64_t seed = (first_seed + static_cast<std::uint64_t>(p)) * 1000003u + static_cast<std::uint64_t>(s);
      if (std::optional<std::string> failure = run_once(program, run, seed)) {
        std::ostringstream out;
        out << *failure << "; program " << program.text << " (seed " << first_seed + static_cast<std::uint64_t>(p)
            << "), schedule " << s;
        outcome.failure = out.str();
        if (run.complaint()) (void)owned.release();
        break;
      }
    }
    scheduler = nullptr;
  }
  return outcome;
}

// SCOPE_MODEL_PROGRAMS=n and SCOPE_MODEL_SCHEDULES=m run more.
int setting(const char* name, int fallback) {
  if (const char* env = std::getenv(name)) return std::atoi(env);
  return fallback;
}

TEST(ScopeModel, GeneratedProgramsLoseNoTask) {
  const int programs = setting("SCOPE_MODEL_PROGRAMS", 300);
  const int schedules = setting("SCOPE_MODEL_SCHEDULES", 40);
  const Outcome outcome = explore(1, programs, schedules);
  EXPECT_FALSE(outcome.failure) << *outcome.failure;
  std::printf("[ scope model ] %d programs, %zu schedules\n", programs, outcome.schedules);
  std::fflush(stdout);
}

}  // namespace scope_model
}  // namespace kelvra_tasks::detail
