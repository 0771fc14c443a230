/*
 * Runs queued tasks on a fixed set of pthread workers and lets a scope wait for its tasks while
 * helping to run them. A spawn links the task into the scope's list, then queues it with the pool
 * or with a thread executor. Pool tasks go through a ring backed by an overflow queue; idle
 * runners spin, register as sleepers and park. The counters queued_, searching_ and sleeper_count_
 * decide whether a spawn wakes one of them.
 */
#include "kelvra_tasks/task_pool.hpp"

#include "runtime.hpp"

#include "platform/base/panic.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace kelvra_tasks {

namespace detail {

namespace {

// Turns of busy waiting before a runner goes to sleep.
constexpr int kSpinTurns = 500;
// Tasks a worker runs from one source before it looks at the others again.
constexpr int kBatch = 32;

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t kOsThreadNameBytes = 15;

struct WorkerStart {
  PoolCore* pool;
  std::size_t index;
};

template <class Ready>
bool spin_until(Ready ready) {
  for (int i = 0; i < kSpinTurns; ++i) {
    if (ready()) return true;
    cpu_relax();
  }
  return false;
}

}  // namespace

// ---- pool core ------------------------------------------------------------

PoolCore::~PoolCore() { shut_down(); }

void PoolCore::schedule(TaskHeader* task) {
  // Counted before the push, so a pop that finds the task never takes queued_ below zero. It also
  // precedes the reads of searching_ and sleeper_count_, while register_idle changes those first
  // and then reads queued_; under seq_cst at least one side sees the other, so the wakeup is not
  // lost.
  queued_.fetch_add(1, std::memory_order_seq_cst);
  if (!ring_.push(task)) (void)overflow_.push(task);
  if (searching_.load(std::memory_order_seq_cst) == 0 &&
      sleeper_count_.load(std::memory_order_seq_cst) != 0) {
    wake_one();
  }
}

void PoolCore::wake_one() {
  Parker* wake = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (sleepers_.empty()) return;
    wake = sleepers_.back();
    // Taking the entry out under the lock gives each wakeup one receiver, and its absence is how
    // the sleeper learns in unregister_idle that it was chosen.
    sleepers_.pop_back();
    sleeper_count_.fetch_sub(1, std::memory_order_seq_cst);
    // The woken runner searches on behalf of the spawn that woke it.
    searching_.fetch_add(1, std::memory_order_seq_cst);
  }
  wake->unpark();
}

TaskHeader* PoolCore::pop(bool& searching) noexcept {
  if (queued_.load(std::memory_order_acquire) == 0) return nullptr;
  std::optional<TaskHeader*> task = ring_.pop();
  if (!task) task = overflow_.pop();
  if (!task) return nullptr;
  queued_.fetch_sub(1, std::memory_order_seq_cst);
  // The flag is the caller's share of searching_, given back with the first task found. A null
  // result leaves it set, so the caller still has to settle it.
  if (searching) {
    searching = false;
    stop_searching();
  }
  return *task;
}

void PoolCore::stop_searching() noexcept {
  // Only the last searcher to stop wakes a successor, which spreads a burst one runner at a time.
  // With A and B asleep and three spawns, the first wakes A and the others see searching_ at 1; A
  // pops a task, searching_ drops to 0 with two still queued, and B is woken.
  if (searching_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      queued_.load(std::memory_order_seq_cst) != 0 && sleeper_count_.load(std::memory_order_seq_cst) != 0) {
    wake_one();
  }
}

bool PoolCore::register_idle(Parker* parker, bool& searching) {
  std::lock_guard lock(mutex_);
  sleepers_.push_back(parker);
  sleeper_count_.fetch_add(1, std::memory_order_seq_cst);
  if (searching) {
    searching = false;
    searching_.fetch_sub(1, std::memory_order_seq_cst);
  }
  // Checked again once the entry is visible, for a task queued or a shutdown begun since the
  // caller last looked. The mutex is still held, so the last entry is this parker's own.
  if (queued_.load(std::memory_order_seq_cst) != 0 || shutdown_.load(std::memory_order_relaxed)) {
    sleepers_.pop_back();
    sleeper_count_.fetch_sub(1, std::memory_order_seq_cst);
    return false;
  }
  return true;
}

bool PoolCore::unregister_idle(Parker* parker) {
  std::lock_guard lock(mutex_);
  auto it = std::find(sleepers_.begin(), sleepers_.end(), parker);
  if (it == sleepers_.end()) return false;
  sleepers_.erase(it);
  sleeper_count_.fetch_sub(1, std::memory_order_seq_cst);
  return true;
}

void* worker_entry(void* arg) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
  start->pool->worker_loop(start->index);
  return nullptr;
}

void PoolCore::start(std::size_t count, std::optional<std::size_t> stack_size, std::string base_name,
                     TaskPoolBuilder::Callback on_spawn, TaskPoolBuilder::Callback on_destroy) {
  base_name_ = std::move(base_name);
  on_spawn_ = std::move(on_spawn);
  on_destroy_ = std::move(on_destroy);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = 0;
    if (stack_size) {
      err = pthread_attr_setstacksize(&attr, std::max<std::size_t>(*stack_size, PTHREAD_STACK_MIN));
    }
    pthread_t thread{};
    auto start_info = std::make_unique<WorkerStart>(WorkerStart{this, i});
    if (err == 0) err = pthread_create(&thread, &attr, &worker_entry, start_info.get());
    pthread_attr_destroy(&attr);
    if (err != 0) {
      // Workers already started are stopped and joined before the panic; start_info still owns the
      // block meant for the thread that failed.
      shut_down();
      platform::base::panic(
          fmt::format("Failed to spawn thread.: {} (os error {})", std::strerror(err), err));
    }
    start_info.release();  // the worker owns it now
    workers_.push_back(thread);
  }
}

void PoolCore::shut_down() noexcept {
  std::vector<Parker*> sleeping;
  {
    std::lock_guard lock(mutex_);
    shutdown_.store(true, std::memory_order_seq_cst);
    // From here on register_idle refuses new sleepers, because it reads shutdown_ under the same
    // mutex; those swapped out are woken below and see the flag.
    sleeping.swap(sleepers_);
    sleeper_count_.store(0, std::memory_order_seq_cst);
  }
  for (Parker* p : sleeping) p->unpark();
  // Joining comes before the drain, so no worker pops alongside it. Clearing the list keeps a
  // second call from joining a thread twice.
  for (pthread_t t : workers_) pthread_join(t, nullptr);
  workers_.clear();
  // Tasks nobody will run any more.
  for (;;) {
    std::optional<TaskHeader*> task = ring_.pop();
    if (!task) task = overflow_.pop();
    if (!task) break;
    abandon(*task);
  }
  queued_.store(0, std::memory_order_relaxed);
}

void PoolCore::worker_loop(std::size_t index) {
  ThreadContext& self = this_thread();
  self.name = fmt::format("{} ({})", base_name_, index);
  // pthread_setname_np rejects longer names instead of cutting them. "TaskPool (0)" has 12 bytes
  // and fits; "TaskPool (10000)" has 16 and loses its closing bracket.
  const std::string os_name = self.name.substr(0, kOsThreadNameBytes);
  pthread_setname_np(pthread_self(), os_name.c_str());

  if (on_spawn_) (*on_spawn_)();
  struct EndGuard {
    const TaskPoolBuilder::Callback& on_destroy;
    ~EndGuard() {
      if (on_destroy) (*on_destroy)();
    }
  } end_guard{on_destroy_};

  Parker* parker = self.parker;
  bool searching = false;
  for (;;) {
    bool ran = false;
    for (int i = 0; i < kBatch && self.local.run_one(); ++i) ran = true;
    if (shutdown_.load(std::memory_order_acquire)) break;
    for (int i = 0; i < kBatch; ++i) {
      TaskHeader* task = pop(searching);
      if (!task) break;
      // Tasks keep their own exceptions; nothing escapes `execute`, so a
      // failing task never costs the pool its worker.
      execute(task);
      ran = true;
    }
    if (ran) continue;
    if (!searching) {
      searching = true;
      start_searching();
    }
    if (spin_until([&] { return maybe_has_tasks() || shutdown_.load(std::memory_order_relaxed); })) continue;
    if (!register_idle(parker, searching)) continue;
    parker->park();
    // wake_one has already counted the runner it picks in searching_, so only the flag is set
    // here; start_searching would count it twice.
    if (!unregister_idle(parker)) searching = true;
  }
  if (searching) stop_searching();
}

void pool_schedule(PoolCore* pool, TaskHeader* task) { pool->schedule(task); }

// ---- scope ----------------------------------------------------------------

ScopeCore::ScopeCore(PoolCore* pool, const ThreadExecutor* external, bool tick_task_pool_executor)
    : pool_(pool),
      scope_executor_(this_thread().thread_executor()),
      external_(external ? external : scope_executor_.get()),
      parker_(this_thread().parker),
      tick_pool_(tick_task_pool_executor || pool->worker_count() == 0),
      tick_external_(external_ != scope_executor_.get() && external_->is_owned_by_current_thread()),
      tail_(&stub_),
      head_(&stub_) {}

ScopeCore::~ScopeCore() {
  cancel_remaining();
  // A node is released only when its successor takes over as head_, so the last one is left for
  // here.
  if (head_ != &stub_) release(head_);
}

void ScopeCore::spawn(TaskHeader* task, SpawnTarget target) const {
  task->waiter = parker_;
  task->scope_next.store(nullptr, std::memory_order_relaxed);
  // The exchange fixes the task's place among concurrent spawns, and the store after it makes the
  // task reachable. prev stays alive between the two because the consumer releases a node only
  // after following its link.
  TaskHeader* prev = tail_.exchange(task, std::memory_order_acq_rel);
  prev->scope_next.store(task, std::memory_order_release);
  switch (target) {
    case SpawnTarget::kPool:
      pool_->schedule(task);
      break;
    case SpawnTarget::kScopeThread:
      scope_executor_->schedule(task);
      break;
    case SpawnTarget::kExternal:
      external_->schedule(task);
      break;
  }
}

// head_ is the node consumed last, or the stub, so the front task is its successor. A null link
// means an empty list only if tail_ equals head_ too.
TaskHeader* ScopeCore::peek_front() {
  TaskHeader* next = head_->scope_next.load(std::memory_order_acquire);
  if (next) return next;
  if (tail_.load(std::memory_order_acquire) == head_) return nullptr;
  // A producer has claimed the tail but not yet linked its task.
  while (!(next = head_->scope_next.load(std::memory_order_acquire))) std::this_thread::yield();
  return next;
}

bool ScopeCore::has_local_work() const {
  return scope_executor_->has_tasks() || (tick_external_ && external_->has_tasks());
}

bool ScopeCore::run_step() {
  bool ran;
  if (tick_external_) {
    // One task of whichever executor has one, taking turns so that neither
    // starves the other.
    const ThreadExecutor* first = external_first_ ? external_ : scope_executor_.get();
    const ThreadExecutor* second = external_first_ ? scope_executor_.get() : external_;
    external_first_ = !external_first_;
    ran = first->run_one() || second->run_one();
  } else {
    ran = scope_executor_->run_one();
  }
  // Also taken when the pool has no workers, since then no worker would run these tasks.
  if (tick_pool_) {
    for (int i = 0; i < kBatch; ++i) {
      bool searching = false;
      TaskHeader* task = pool_->pop(searching);
      if (!task) break;
      execute(task);
      ran = true;
      // Hand back as soon as the awaited task is done.
      TaskHeader* front = head_->scope_next.load(std::memory_order_acquire);
      if (front && front->state.load(std::memory_order_acquire) >= kDone) break;
    }
  }
  return ran;
}

// Tasks come back in spawn order: if the second finishes first, it is held until the first is
// done. The returned task becomes head_ and is released when a later call returns the next one, or
// by the destructor, so the pointer must not be used beyond that.
TaskHeader* ScopeCore::next_finished() {
  for (;;) {
    TaskHeader* front = peek_front();
    if (!front) return nullptr;
    auto finished = [front] { return front->state.load(std::memory_order_acquire) >= kDone; };
    if (finished()) {
      TaskHeader* prev = std::exchange(head_, front);
      if (prev != &stub_) release(prev);
      return front;
    }
    if (run_step()) continue;
    if (spin_until(
            [&] { return finished() || has_local_work() || (tick_pool_ && pool_->maybe_has_tasks()); })) {
      continue;
    }
    bool searching = false;
    const bool registered = tick_pool_ && pool_->register_idle(parker_, searching);
    if (tick_pool_ && !registered) continue;
    // Looked at once more after registering, since the awaited task may have finished or local
    // work arrived after the spin ended.
    if (!finished() && !has_local_work()) parker_->park();
    if (registered && !pool_->unregister_idle(parker_)) {
      // A spawn picked this thread to run its task: take it, so that it does
      // not wait for a sleeping worker.
      searching = true;
      if (TaskHeader* task = pool_->pop(searching)) execute(task);
      if (searching) pool_->stop_searching();
    }
  }
}

void ScopeCore::cancel_remaining() noexcept {
  for (;;) {
    TaskHeader* next = head_->scope_next.load(std::memory_order_acquire);
    if (!next) {
      if (tail_.load(std::memory_order_acquire) == head_) return;
      std::this_thread::yield();
      continue;
    }
    if (!try_cancel(next)) wait_finished(next);
    TaskHeader* prev = std::exchange(head_, next);
    if (prev != &stub_) release(prev);
  }
}

}  // namespace detail

// ---- public surface -------------------------------------------------------

std::size_t available_parallelism() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs the calling thread may run on, so a process pinned to 2 of 8 gets 2. The
  // fallback below may report 0, which becomes 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}

const std::string& current_thread_name() noexcept { return detail::this_thread().name; }

TaskPool TaskPoolBuilder::build() && {
  auto core = std::make_unique<detail::PoolCore>();
  // An explicit count of zero is kept: no thread starts, and scopes run the pool's tasks on their
  // own thread.
  core->start(worker_count_.value_or(available_parallelism()), worker_stack_size_,
              thread_name_.value_or("TaskPool"), std::move(on_thread_spawn_), std::move(on_thread_destroy_));
  return TaskPool(std::move(core));
}

TaskPool::TaskPool() : TaskPool(TaskPoolBuilder{}.build()) {}
TaskPool::TaskPool(std::unique_ptr<detail::PoolCore> core) noexcept : core_(std::move(core)) {}
TaskPool::~TaskPool() = default;
TaskPool::TaskPool(TaskPool&&) noexcept = default;
TaskPool& TaskPool::operator=(TaskPool&&) noexcept = default;

std::size_t TaskPool::worker_count() const noexcept { return core_->worker_count(); }

std::shared_ptr<ThreadExecutor> TaskPool::get_thread_executor() {
  return detail::this_thread().thread_executor();
}

}  // namespace kelvra_tasks
