#pragma once

// A pool's run queues, mailboxes and injector, and the way its runners search
// them and look at them once more before they sleep, written once over a
// synchronisation policy and a task type: the pool runs them on std::atomic,
// the platform's concurrent queue and its task blocks, and a test runs the
// very same code on atomics, queues and tasks of its own under a scheduler
// that tries every interleaving (see sleep_protocol.hpp).
//
// `Sync` provides, beside what SleepProtocol needs:
//   template <class T> using Atomic = ...;  // also exchange, compare_exchange_*
//   template <class T> using Queue = ...;   // a concurrent queue: push,
//                                           // push_bulk, pop, pop_bulk, empty;
//                                           // made with a capacity or unbounded
//   using Mutex = ...;                      // lock, unlock (the offer list)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvra_tasks::detail {

inline constexpr std::size_t RUN_QUEUE_LINE = 64;

// The run queue of one runner of a pool (a worker, or a thread waiting in a
// scope): a fixed ring that only its owner pushes to. The owner takes from
// the front; other runners steal about half of it at a time from the same end,
// with one compare-and-swap on `head_`, one stealer at a time.
template <class Sync, class Task, std::size_t Capacity = 1024>
class RunQueue {
 public:
  static constexpr std::size_t CAPACITY = Capacity;

  // Owner only. False when the ring is full. The push is sequentially
  // consistent, so it is ordered before the caller's next load (the
  // spawner's look at the sleep protocol's word).
  bool push(Task* task) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - known_head_ >= CAPACITY) {
      known_head_ = head_.load(std::memory_order_acquire);
      if (tail - known_head_ >= CAPACITY) return false;
    }
    slots_[tail & MASK].store(task, std::memory_order_relaxed);
    tail_.store(tail + 1, std::memory_order_seq_cst);
    return true;
  }

  // Owner only: queues tasks taken from elsewhere (no more than the free
  // room). Sequentially consistent, as a push is: the tasks are visible
  // again before the caller reads the sleep protocol's word.
  void push_moved(Task* const* tasks, std::size_t count) noexcept {
    if (count == 0) return;
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) slots_[(tail + i) & MASK].store(tasks[i], std::memory_order_relaxed);
    tail_.store(tail + count, std::memory_order_seq_cst);
  }

  // Owner only: the oldest task, or null.
  Task* pop() noexcept {
    std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    while (head != tail) {
      Task* task = slots_[head & MASK].load(std::memory_order_relaxed);
      if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return task;
      }
    }
    return nullptr;
  }

  // Owner only: takes up to `max` of the oldest tasks into `out` with one
  // claim; answers how many.
  std::size_t pop_many(Task** out, std::size_t max) noexcept {
    std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    for (;;) {
      const std::size_t take = std::min(max, tail - head);
      if (take == 0) return 0;
      for (std::size_t i = 0; i < take; ++i) out[i] = slots_[(head + i) & MASK].load(std::memory_order_relaxed);
      if (head_.compare_exchange_weak(head, head + take, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return take;
      }
    }
  }

  // Any runner: moves about half of the tasks into `into` (the caller's own,
  // empty queue) and answers one of them to run; null when there was nothing
  // or another stealer is at it.
  Task* steal_into(RunQueue& into) noexcept {
    if (looks_drained()) return nullptr;
    const StealTurn turn(stealing_);
    if (!turn) return nullptr;
    std::size_t head = head_.load(std::memory_order_acquire);
    for (;;) {
      const std::size_t tail = tail_.load(std::memory_order_acquire);
      const std::size_t queued = tail - head;
      if (queued == 0 || queued > CAPACITY) {
        if (queued == 0) return nullptr;
        head = head_.load(std::memory_order_acquire);  // read a stale head: retry
        continue;
      }
      const std::size_t take = std::min(queued - queued / 2, CAPACITY / 2);
      // Copy first, then claim: the copied slots cannot be reused by the
      // owner as long as the head has not moved past them, which the claim
      // checks.
      const std::size_t into_tail = into.tail_.load(std::memory_order_relaxed);
      for (std::size_t i = 0; i < take; ++i) {
        into.slots_[(into_tail + i) & MASK].store(slots_[(head + i) & MASK].load(std::memory_order_relaxed),
                                                  std::memory_order_relaxed);
      }
      if (head_.compare_exchange_weak(head, head + take, std::memory_order_acq_rel, std::memory_order_acquire)) {
        Task* run = into.slots_[(into_tail + take - 1) & MASK].load(std::memory_order_relaxed);
        if (take > 1) into.tail_.store(into_tail + take - 1, std::memory_order_release);
        return run;
      }
    }
  }

  // Any runner: takes the oldest task, or null.
  Task* steal_one() noexcept {
    if (looks_drained()) return nullptr;
    const StealTurn turn(stealing_);
    if (!turn) return nullptr;
    std::size_t head = head_.load(std::memory_order_acquire);
    for (;;) {
      const std::size_t tail = tail_.load(std::memory_order_acquire);
      const std::size_t queued = tail - head;
      if (queued == 0) return nullptr;
      if (queued > CAPACITY) {
        head = head_.load(std::memory_order_acquire);
        continue;
      }
      Task* task = slots_[head & MASK].load(std::memory_order_relaxed);
      if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return task;
      }
    }
  }

  // Sequentially consistent: the last look of a runner going to sleep.
  [[nodiscard]] bool looks_empty() const noexcept {
    const std::size_t head = head_.load(std::memory_order_seq_cst);
    return tail_.load(std::memory_order_seq_cst) == head;
  }
  [[nodiscard]] std::size_t free_room() const noexcept {
    return CAPACITY - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
  }

 private:
  static constexpr std::size_t MASK = CAPACITY - 1;
  static_assert((CAPACITY & MASK) == 0, "the ring size is a power of two");

  template <class T>
  using Atomic = typename Sync::template Atomic<T>;

  // Holds a queue's steal flag for one steal.
  class StealTurn {
   public:
    explicit StealTurn(Atomic<bool>& flag) noexcept
        : flag_(flag),
          held_(!flag.load(std::memory_order_relaxed) && !flag.exchange(true, std::memory_order_acquire)) {}
    StealTurn(const StealTurn&) = delete;
    StealTurn& operator=(const StealTurn&) = delete;
    ~StealTurn() {
      if (held_) flag_.store(false, std::memory_order_release);
    }
    explicit operator bool() const noexcept { return held_; }

   private:
    Atomic<bool>& flag_;
    bool held_;
  };

  // A stealer's first look: reads only, so that searching runners leave the
  // lines of an empty ring's owner alone. Tasks it misses are found by the
  // next look, or by the check of a runner going to sleep.
  [[nodiscard]] bool looks_drained() const noexcept {
    return tail_.load(std::memory_order_relaxed) == head_.load(std::memory_order_relaxed);
  }

  // Taken by a stealer while it looks at the ring: one stealer at a time, so
  // that idle runners cannot keep pulling the owner's lines away from it
  // while it pushes.
  alignas(RUN_QUEUE_LINE) Atomic<bool> stealing_{false};
  Atomic<std::size_t> head_{0};
  alignas(RUN_QUEUE_LINE) Atomic<std::size_t> tail_{0};
  // The owner's last look at `head_` (a lower bound, since the head only
  // grows), so that a push reads the line the stealers write only when the
  // ring looks full.
  std::size_t known_head_ = 0;
  alignas(RUN_QUEUE_LINE) Atomic<Task*> slots_[CAPACITY] = {};
};

// When a runner began its current search for work.
using SearchStart = std::chrono::steady_clock::time_point;

// The run queues of a pool's runners (the workers' first, then the spare ones
// of threads waiting in scopes), the workers' mailboxes, the injector and the
// list of offered tasks, and how a runner searches them.
//
// `Task` has, for the offers, `Atomic<bool> offered` and `Atomic<Task*> next`.
// The search answers an offered task with its address marked (see
// `is_offered`): the thread waiting in its scope may run it first, so its
// runner claims it before it runs it. `Protocol` (for `find_task`) is the
// pool's SleepProtocol: a runner that moves a batch of the injector's tasks
// into its ring wakes a sleeper for them as a spawn does.
template <class Sync, class Task, class Queue>
class PoolQueues {
 public:
  // No worker in particular: a task that went to no mailbox.
  static constexpr std::size_t ANY_WORKER = std::numeric_limits<std::size_t>::max();
  // Tasks a runner takes from the injector at once.
  static constexpr std::size_t BATCH = 32;
  // Workers past the first 64 get no mailbox.
  static constexpr std::size_t MAX_MAILBOXES = 64;
  // The spawns of a burst that may go to a mailbox: this many per worker.
  // The rest go to the spawner's ring, from where the runners steal them in
  // halves: mailing every spawn of a long burst of small tasks made each one
  // a hand-over of a mailbox's line between the spawner and a worker, and
  // sent every idle worker through every mailbox looking for mail, so that
  // such a burst took longer the more workers the pool had.
  static constexpr std::size_t MAIL_ROUNDS = 4;

  explicit PoolQueues(std::size_t injector_slots) : injector_(injector_slots) {}
  static_assert(alignof(Task) > 1, "a task's address leaves room for the offer's mark");
  PoolQueues(const PoolQueues&) = delete;
  PoolQueues& operator=(const PoolQueues&) = delete;

  // Makes the queues of `workers` workers and `spare` scope threads, and the
  // workers' mailboxes. Each count is set once its array exists, so that a
  // pool whose start failed walks only what was made.
  void make(std::size_t workers, std::size_t spare) {
    queues_ = std::make_unique<Queue[]>(workers + spare);
    queue_count_ = workers + spare;
    workers_ = workers;
    mailboxes_ = std::make_unique<Mailbox[]>(std::min(workers, MAX_MAILBOXES));
    mailbox_count_ = std::min(workers, MAX_MAILBOXES);
  }

  [[nodiscard]] Queue& queue(std::size_t index) noexcept { return queues_[index]; }
  [[nodiscard]] std::size_t queue_count() const noexcept { return queue_count_; }
  [[nodiscard]] std::size_t mailbox_count() const noexcept { return mailbox_count_; }
  [[nodiscard]] bool is_worker_queue(const Queue* queue) const noexcept {
    return queue != nullptr && queue >= queues_.get() && queue < queues_.get() + workers_;
  }

  // Hands the `nth` task of a burst to the mailbox of the worker that place
  // picks, when that mailbox is empty, and marks it in `mailed`; answers
  // that worker, or ANY_WORKER when the task was not posted. Sequentially
  // consistent, as a push is: the task is visible before the spawn reads the
  // sleep protocol's word.
  std::size_t post(Task* task, std::size_t nth, std::uint64_t& mailed) noexcept {
    if (nth >= MAIL_ROUNDS * mailbox_count_) return ANY_WORKER;
    const std::size_t worker = nth % mailbox_count_;
    Task* empty = nullptr;
    if (!mailboxes_[worker].task.compare_exchange_strong(empty, task, std::memory_order_seq_cst)) return ANY_WORKER;
    mailed |= std::uint64_t{1} << worker;
    return worker;
  }

  // Queues a task on `own` (the spawning runner's queue; null: it has none,
  // and the task goes to the injector). A full ring hands its older half to
  // the injector, where any runner finds it.
  void push(Task* task, Queue* own) {
    if (!own) {
      inject(task);
      return;
    }
    if (own->push(task)) return;
    Task* moved[Queue::CAPACITY / 2];
    const std::size_t count = own->pop_many(moved, Queue::CAPACITY / 2);
    std::size_t next = 0;
    (void)injector_.push_bulk(count, [&] { return moved[next++]; });
    while (next < count) inject(moved[next++]);
    if (!own->push(task)) inject(task);
  }

  void inject(Task* task) {
    if (injector_.push(task)) return;
    (void)overflow_.push(task);
    overflow_count_.fetch_add(1, std::memory_order_seq_cst);
  }

  // Lists a held task of a scope that keeps to itself for the pool's runners
  // (the caller then wakes one as a spawn does); `retain` takes the list's
  // reference to it first. Answers false when it was listed already. The
  // count is sequentially consistent, as a push is: the offer is visible
  // before the caller reads the sleep protocol's word.
  template <class Retain>
  bool offer(Task* task, Retain&& retain) noexcept {
    if (task->offered.exchange(true, std::memory_order_acq_rel)) return false;
    retain();
    {
      const std::lock_guard lock(offered_mutex_);
      task->next.store(nullptr, std::memory_order_relaxed);
      if (offered_last_) {
        offered_last_->next.store(task, std::memory_order_relaxed);
      } else {
        offered_first_ = task;
      }
      offered_last_ = task;
    }
    offered_count_.fetch_add(1, std::memory_order_seq_cst);
    return true;
  }

  // The oldest offered task, marked, or null; the list's reference goes with
  // it.
  Task* take_offered() noexcept {
    if (offered_count_.load(std::memory_order_relaxed) == 0) return nullptr;
    Task* task;
    {
      const std::lock_guard lock(offered_mutex_);
      task = offered_first_;
      if (!task) return nullptr;
      offered_first_ = task->next.load(std::memory_order_relaxed);
      if (!offered_first_) offered_last_ = nullptr;
    }
    offered_count_.fetch_sub(1, std::memory_order_relaxed);
    // A wake-up from here on lists it again.
    task->offered.store(false, std::memory_order_seq_cst);
    return reinterpret_cast<Task*>(reinterpret_cast<std::uintptr_t>(task) | OFFERED_MARK);
  }

  // Whether the search answered an offered task, and that task.
  [[nodiscard]] static bool is_offered(const Task* found) noexcept {
    return (reinterpret_cast<std::uintptr_t>(found) & OFFERED_MARK) != 0;
  }
  [[nodiscard]] static Task* offered_task(Task* found) noexcept {
    return reinterpret_cast<Task*>(reinterpret_cast<std::uintptr_t>(found) & ~OFFERED_MARK);
  }

  Task* take_mail(std::size_t worker) noexcept {
    auto& slot = mailboxes_[worker].task;
    if (slot.load(std::memory_order_relaxed) == nullptr) return nullptr;
    return slot.exchange(nullptr, std::memory_order_acquire);
  }

  // Another worker's mail, for a runner that has searched long enough. A
  // worker starts anywhere; a scope's waiting thread from the last worker
  // down, so that it takes the same parts of a repeated burst frame after
  // frame while the first workers take their own.
  Task* take_any_mail(const Queue* own, std::uint32_t& random) noexcept {
    if (mailbox_count_ == 0) return nullptr;
    const bool from_last = !is_worker_queue(own);
    const std::size_t start = from_last ? 0 : next_random(random) % mailbox_count_;
    for (std::size_t i = 0; i < mailbox_count_; ++i) {
      const std::size_t worker = from_last ? mailbox_count_ - 1 - i : (start + i) % mailbox_count_;
      if (own == &queues_[worker]) continue;
      if (Task* task = take_mail(worker)) return task;
    }
    return nullptr;
  }

  // Up to BATCH tasks of the injector: one to run, the rest into `own`.
  // Between the take and the push the rest sit in no queue, and a runner's
  // last look before sleeping misses them: the runner then wakes a sleeper
  // as a spawn does (the task it runs may wait for one of them).
  template <class Protocol>
  Task* take_injected(Queue* own, Protocol& sleep) noexcept {
    Task* taken[BATCH];
    std::size_t count = 0;
    auto keep = [&](Task*&& task) { taken[count++] = task; };
    const std::size_t room = own ? std::min<std::size_t>(BATCH, own->free_room()) : 1;
    injector_.pop_bulk(room, keep);
    if (count == 0 && overflow_count_.load(std::memory_order_acquire) != 0) {
      overflow_.pop_bulk(room, keep);
      if (count != 0) overflow_count_.fetch_sub(count, std::memory_order_relaxed);
    }
    if (count == 0) return nullptr;
    if (!own || count == 1) return taken[0];
    own->push_moved(taken + 1, count - 1);
    sleep.notify();
    return taken[0];
  }

  // A task stolen from another ring.
  Task* steal(Queue* own, std::uint32_t& random) noexcept {
    if (queue_count_ == 0) return nullptr;
    const std::size_t start = next_random(random) % queue_count_;
    for (std::size_t i = 0; i < queue_count_; ++i) {
      Queue& victim = queues_[(start + i) % queue_count_];
      if (&victim == own) continue;
      if (Task* task = own ? victim.steal_into(*own) : victim.steal_one()) return task;
    }
    return nullptr;
  }

  // A task for a runner whose own queue is `own` (null: none) and that has
  // looked for work since `since` (null: it may take another worker's mail
  // at once): its own mail, its own ring, the injector, another ring, an
  // offered task, then (once patient enough) another worker's mail.
  template <class Protocol>
  Task* find_task(Queue* own, const SearchStart* since, std::chrono::nanoseconds mail_patience,
                  std::uint32_t& random, Protocol& sleep) noexcept {
    if (own) {
      if (is_worker_queue(own)) {
        const auto worker = static_cast<std::size_t>(own - queues_.get());
        if (worker < mailbox_count_) {
          if (Task* task = take_mail(worker)) return task;
        }
      }
      if (Task* task = own->pop()) return task;
    }
    if (Task* task = take_injected(own, sleep)) return task;
    if (Task* task = steal(own, random)) return task;
    if (Task* task = take_offered()) return task;
    if (since != nullptr && std::chrono::steady_clock::now() - *since < mail_patience) return nullptr;
    return take_any_mail(own, random);
  }

  // The same for a thread waiting in a scope. Tasks spawned from outside the
  // pool's runners have waited longest: it takes them first, one at a time,
  // so that a pool without workers runs them before the scope's own tasks,
  // about in spawn order.
  template <class Protocol>
  Task* find_task_waiting(Queue* own, const SearchStart* since, std::chrono::nanoseconds mail_patience,
                          std::uint32_t& random, Protocol& sleep) noexcept {
    if (Task* task = take_injected(nullptr, sleep)) return task;
    return find_task(own, since, mail_patience, random, sleep);
  }

  // The last look of a runner going to sleep: every ring, every mailbox, the
  // injector and the offers, each read sequentially consistent.
  [[nodiscard]] bool has_work() const noexcept {
    for (std::size_t i = 0; i < queue_count_; ++i) {
      if (!queues_[i].looks_empty()) return true;
    }
    for (std::size_t i = 0; i < mailbox_count_; ++i) {
      if (mailboxes_[i].task.load(std::memory_order_seq_cst) != nullptr) return true;
    }
    return !injector_.empty() || overflow_count_.load(std::memory_order_seq_cst) != 0 ||
           offered_count_.load(std::memory_order_seq_cst) != 0;
  }

  // Hands every task still queued or posted to `drop` (the pool's end, once
  // no runner is left).
  template <class Drop>
  void drain(Drop&& drop) noexcept {
    for (std::size_t i = 0; i < queue_count_; ++i) {
      while (Task* task = queues_[i].steal_one()) drop(task);
    }
    for (std::size_t i = 0; i < mailbox_count_; ++i) {
      if (Task* task = take_mail(i)) drop(task);
    }
    for (;;) {
      std::optional<Task*> task = injector_.pop();
      if (!task) task = overflow_.pop();
      if (!task) break;
      drop(*task);
    }
  }

 private:
  // One task handed to a given worker by a burst, so that the same part of
  // a repeated burst (a parallel query's batch, a system) runs on the same
  // worker frame after frame, with its data still in that worker's caches.
  // The owner looks at it first; other runners take it only once they have
  // searched for a while without finding other work.
  struct alignas(RUN_QUEUE_LINE) Mailbox {
    typename Sync::template Atomic<Task*> task{nullptr};
  };

  static constexpr std::uintptr_t OFFERED_MARK = 1;

  static std::uint32_t next_random(std::uint32_t& state) noexcept {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }

  std::unique_ptr<Queue[]> queues_;
  std::size_t queue_count_ = 0;
  std::size_t workers_ = 0;
  typename Sync::template Queue<Task*> injector_;
  typename Sync::template Queue<Task*> overflow_;
  // Tasks in `overflow_`, so that runners look at its lock only when it
  // holds some.
  typename Sync::template Atomic<std::size_t> overflow_count_{0};
  std::unique_ptr<Mailbox[]> mailboxes_;
  std::size_t mailbox_count_ = 0;
  // Held tasks offered to the runners, linked through `next` (a held task
  // sits in no other queue), each holding a reference of its own; and their
  // number, which runners read before they take the lock.
  typename Sync::Mutex offered_mutex_;
  Task* offered_first_ = nullptr;
  Task* offered_last_ = nullptr;
  alignas(RUN_QUEUE_LINE) typename Sync::template Atomic<std::size_t> offered_count_{0};
};

}  // namespace kelvra_tasks::detail
