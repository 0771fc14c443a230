#include "kelvra_tasks/task_pool.hpp"

#include "runtime.hpp"
#include "scope_protocol.hpp"

#include "platform/base/panic.hpp"
#include "platform/base/program_end.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace kelvra_tasks {

namespace detail {

namespace {

// Busy waiting before a runner goes to sleep: a few looks for work, each
// followed by a pause a little longer than the one before, up to MAX_PAUSES,
// so that idle runners leave the queues of busy ones alone. The whole wait is
// about a microsecond (31 pauses and five looks): it catches a task that
// arrives while the runner is about to sleep (a system's successor spawned as
// it ends), not the gaps between a frame's bursts. A runner that waited out those gaps by spinning
// and yielding (100 us after each burst) cost every idle worker and every
// waiting thread a CPU for most of a frame: with the render thread, twice the
// process's CPU of the same app without it, for no shorter frame. A burst
// instead wakes its sleepers together (see PoolCore::wake_for_burst), and a
// scope's waiting thread runs the scope's tasks while they wake. Only a
// worker that has just run tasks looks a while longer (see LINGER).
constexpr int MAX_PAUSES = 16;
// How long a worker searches before it takes a task from another worker's
// mailbox: about the time a sleeping owner takes to wake up and find it. A
// worker that would go to sleep while mail waits takes it at once, and so
// does a scope's waiting thread.
constexpr std::chrono::microseconds MAIL_PATIENCE{50};
// How long a worker that ran tasks since it last woke keeps looking, with
// pauses of MAX_PAUSES between looks, before it sleeps: about the gap
// between one run of a schedule and the next (the waiting thread wakes, ends
// the run and spawns the next one), which otherwise paid for waking every
// worker again; on two CPUs the 16 x 20 us frame took a fifth longer, and
// the pool lost to the tree that spun for 100 us. A worker lingers once per
// wake-up, so one left without work sleeps within this long, and an idle
// pool costs nothing more.
constexpr std::chrono::microseconds LINGER{50};
// Tasks a runner runs from one source before it looks at the others again,
// and the most tasks a runner takes from the injector at once.
constexpr int BATCH = 32;
// Tasks the waiting thread looks ahead in its scope's list.
constexpr std::size_t LOOK_AHEAD = 8;
// Tasks at the end of the scope's list the waiting thread looks at for one to
// sleep for.
constexpr std::size_t LOOK_BACK = 8;

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t OS_THREAD_NAME_BYTES = 15;

// What a worker starts with. Its name is made by the builder, where a
// failed allocation reaches a caller.
struct WorkerStart {
  PoolCore* pool;
  std::size_t index;
  std::string name;
};

template <class Ready>
bool spin_until(Ready ready) {
  if (!spinning_pays()) return ready();
  for (int pauses = 1; pauses <= MAX_PAUSES; pauses *= 2) {
    if (ready()) return true;
    for (int j = 0; j < pauses; ++j) cpu_relax();
  }
  return ready();
}

}  // namespace

// ---- async tasks ----------------------------------------------------------

AsyncLink::~AsyncLink() {
  if (hub) hub->release();
}

void AsyncHub::release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void AsyncHub::enlist(AsyncLink* link) {
  retain();
  link->hub = this;
  std::lock_guard lock(mutex_);
  link->prev = nullptr;
  link->after = first_;
  if (first_) first_->prev = link;
  first_ = link;
  link->listed = true;
}

void AsyncHub::delist(AsyncLink* link) noexcept {
  std::lock_guard lock(mutex_);
  if (!link->listed) return;
  if (link->prev) {
    link->prev->after = link->after;
  } else {
    first_ = link->after;
  }
  if (link->after) link->after->prev = link->prev;
  link->prev = link->after = nullptr;
  link->listed = false;
}

void AsyncHub::schedule(TaskHeader* task) noexcept {
  // Paired with `close`: either this sees the hub closed, or `close` sees
  // this wake-up inside and waits for it.
  entered_.fetch_add(1, std::memory_order_seq_cst);
  if (closed_.load(std::memory_order_seq_cst)) {
    entered_.fetch_sub(1, std::memory_order_release);
    abandon(task);
    return;
  }
  pool_->schedule(task);
  entered_.fetch_sub(1, std::memory_order_release);
}

void AsyncHub::close() noexcept {
  closed_.store(true, std::memory_order_seq_cst);
  while (entered_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void AsyncHub::cancel_waiting() noexcept {
  for (;;) {
    TaskHeader* task;
    {
      std::lock_guard lock(mutex_);
      AsyncLink* link = first_;
      if (!link) return;
      first_ = link->after;
      if (first_) first_->prev = nullptr;
      link->prev = link->after = nullptr;
      link->listed = false;
      task = link->task;
      // A listed task is unfinished, so its block is alive; hold it while
      // it is cancelled outside the lock (its future may run any code).
      task->word.fetch_add(WAKER_REF, std::memory_order_relaxed);
    }
    // An idle task is cancelled here, and so is one that a late wake-up
    // took out of idleness before it found the hub closed. A task that is
    // not claimable is being cancelled by another thread (a late wake-up, a
    // dropped handle): wait until its future is gone, so that no future of
    // the pool outlives it.
    if (!try_cancel(task)) {
      while (!task->finished()) std::this_thread::yield();
    }
    detail::release(task, WAKER_REF);
  }
}

void async_schedule(TaskHeader* task) noexcept { task->vtable->link(task)->hub->schedule(task); }

void async_requeue(AsyncLink* link, TaskHeader* task) noexcept { link->hub->pool()->schedule(task); }

void async_delist(AsyncLink* link) noexcept { link->hub->delist(link); }

void PoolCore::spawn_async(TaskHeader* task) {
  enlist_async(task);
  schedule(task);
}

void PoolCore::enlist_async(TaskHeader* task) {
  AsyncLink* link = task->vtable->link(task);
  link->task = task;
  hub_->enlist(link);
}

void pool_spawn_async(PoolCore* pool, TaskHeader* task) { pool->spawn_async(task); }

// ---- pool core ------------------------------------------------------------

// The hub frees itself when the pool and the last async block let it go.
// Made last, when nothing else of the core can fail any more, so that a
// failed construction leaves no hub behind.
PoolCore::PoolCore() { hub_ = new AsyncHub(this); }

PoolCore::~PoolCore() {
  shut_down();
  hub_->release();
}

void PoolCore::schedule(TaskHeader* task) {
  if (task->held_by_scope) [[unlikely]] {
    // A woken async task of a scope that keeps to itself: its waiting
    // thread runs it from the scope's list, or another runner takes it.
    task->scope_waiter->unpark();
    offer(task);
    return;
  }
  ThreadContext& self = this_thread();
  PoolBinding* binding = self.binding_for(this);
  // A task of a scope (a future woken by its event, most often) is what the
  // scope's waiting thread waits for: waking it directly spares a worker's
  // wake-up, which would only end in waking that thread.
  spawn_and_notify(queues_, sleep_, task, binding ? binding->queue : nullptr,
                   self.burst.pool == this ? &self.burst : nullptr, task->scope_waiter);
}

void PoolCore::notify_spawn(ThreadContext& self, std::size_t owner, const Parker* waiter) noexcept {
  if (self.burst.pool == this) ++self.burst.spawned;
  sleep_.notify(owner, waiter);
}

void PoolCore::wake_for_burst(const BurstState& burst) {
  const PoolBinding* binding = this_thread().binding_for(this);
  const bool closer_is_worker = binding != nullptr && is_worker_queue(binding->queue);
  sleep_.close_burst(burst.spawned, burst.mailed, burst.runs_pool, closer_is_worker);
}

void PoolCore::offer(TaskHeader* task) noexcept {
  const bool listed = offer_and_notify(queues_, sleep_, task,
                                       [task] { task->word.fetch_add(WAKER_REF, std::memory_order_relaxed); });
  ThreadContext& self = this_thread();
  if (listed && self.burst.pool == this) ++self.burst.spawned;
}

void PoolCore::run_found(TaskHeader* found) noexcept {
  if (!Queues::is_offered(found)) {
    execute(found);
    return;
  }
  // The scope's waiting thread may have run it already, or be polling it.
  TaskHeader* task = Queues::offered_task(found);
  (void)run_if_claimed(task);
  release(task, WAKER_REF);
}

TaskHeader* PoolCore::find_task(WorkQueue* own, const SearchStart* since) noexcept {
  return queues_.find_task(own, since, MAIL_PATIENCE, this_thread().random, sleep_);
}

TaskHeader* PoolCore::find_task_waiting(WorkQueue* own, const SearchStart* since) noexcept {
  return queues_.find_task_waiting(own, since, MAIL_PATIENCE, this_thread().random, sleep_);
}

WorkQueue* PoolCore::bind_scope_thread() {
  ThreadContext& self = this_thread();
  if (PoolBinding* binding = self.binding_for(this)) {
    ++binding->depth;
    return binding->queue;
  }
  WorkQueue* queue = nullptr;
  for (std::size_t i = 0; i < SPARE_QUEUES; ++i) {
    if (!spare_taken_[i].load(std::memory_order_relaxed) &&
        !spare_taken_[i].exchange(true, std::memory_order_acquire)) {
      queue = &queues_.queue(planned_workers_ + i);
      break;
    }
  }
  self.bindings.push_back(PoolBinding{this, queue, 1});
  return queue;
}

void PoolCore::unbind_scope_thread() {
  ThreadContext& self = this_thread();
  PoolBinding* binding = self.binding_for(this);
  if (--binding->depth != 0) return;
  if (WorkQueue* queue = binding->queue) {
    bool moved = false;
    while (TaskHeader* task = queue->pop()) {
      queues_.inject(task);
      moved = true;
    }
    if (moved) notify_spawn(self);
    spare_taken_[static_cast<std::size_t>(queue - &queues_.queue(planned_workers_))].store(
        false, std::memory_order_release);
  }
  self.bindings.erase(self.bindings.begin() + (binding - self.bindings.data()));
}

void* worker_entry(void* arg) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
  // An `exit` from a task first runs the program's end hooks (the GPU work in flight finishes).
  const platform::base::ProgramEndWatch watch;
  start->pool->worker_loop(start->index, std::move(start->name));
  return nullptr;
}

namespace {

// A worker's spawn callback runs after the builder has returned (it does not
// wait for its workers: a wait would hold up every pool's start), so an
// allocation failing in it reaches no caller and the program ends.
[[gnu::noinline]] void run_spawn_callback(const std::function<void()>& callback) noexcept {
  try {
    callback();
  } catch (const std::bad_alloc&) {
    end_program_on_allocator_error();
  }
}

// The same for the worker's binding to its pool, the first of the thread.
[[gnu::noinline]] void bind_worker(ThreadContext& self, PoolBinding binding) noexcept {
  try {
    self.bindings.push_back(binding);
  } catch (const std::bad_alloc&) {
    end_program_on_allocator_error();
  }
}

}  // namespace

void PoolCore::start(std::size_t count, std::optional<std::size_t> stack_size, std::string base_name,
                     TaskPoolBuilder::Callback on_spawn, TaskPoolBuilder::Callback on_destroy) {
  base_name_ = std::move(base_name);
  on_spawn_ = std::move(on_spawn);
  on_destroy_ = std::move(on_destroy);
  cpus_ = available_parallelism();
  // Each count is set once its array exists: the shutdown of a core whose
  // start failed on the way (its destructor's) walks only what was made.
  queues_.make(count, SPARE_QUEUES);
  sleep_.set_workers(count, cpus_);
  spare_taken_ = std::make_unique<std::atomic<bool>[]>(SPARE_QUEUES);
  workers_.reserve(count);
  planned_workers_ = count;
  for (std::size_t i = 0; i < count; ++i) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = 0;
    if (stack_size) {
      err = pthread_attr_setstacksize(&attr, std::max<std::size_t>(*stack_size, PTHREAD_STACK_MIN));
    }
    pthread_t thread{};
    auto start_info = std::make_unique<WorkerStart>(WorkerStart{this, i, fmt::format("{} ({})", base_name_, i)});
    if (err == 0) err = pthread_create(&thread, &attr, &worker_entry, start_info.get());
    pthread_attr_destroy(&attr);
    if (err != 0) {
      shut_down();
      platform::base::panic(
          fmt::format("Failed to spawn thread.: {} (os error {})", std::strerror(err), err));
    }
    start_info.release();  // the worker owns it now
    workers_.push_back(thread);
  }
}

void PoolCore::shut_down() noexcept {
  // From here on a wake-up cancels its task instead of queueing it.
  hub_->close();
  sleep_.wake_all([this] { shutdown_.store(true, std::memory_order_seq_cst); });
  for (pthread_t t : workers_) pthread_join(t, nullptr);
  workers_.clear();
  // Tasks nobody will run any more.
  queues_.drain([](TaskHeader* task) { abandon(task); });
  // Offers belong to scopes that have ended (a scope does not outlive its
  // pool): only their references are left.
  while (TaskHeader* found = queues_.take_offered()) release(Queues::offered_task(found), WAKER_REF);
  hub_->cancel_waiting();
}

// A worker's view of its pool, for run_worker.
struct WorkerEnv {
  PoolCore& pool;
  ThreadContext& self;
  WorkQueue* own;

  SleepProtocol<ThreadSync>& sleep() const noexcept { return pool.sleep_; }
  Parker* parker() const noexcept { return self.parker; }
  void run_local() const noexcept {
    for (int i = 0; i < BATCH && self.local.run_one(); ++i) {
    }
  }
  bool shutting_down() const noexcept { return pool.shutdown_.load(std::memory_order_acquire); }
  TaskHeader* find(const SearchStart* patience) const noexcept { return pool.find_task(own, patience); }
  bool spins() const noexcept { return self.spins; }
  template <class Ready>
  bool spin_until(Ready&& ready) const {
    return detail::spin_until(ready);
  }
  template <class Ready>
  void linger(Ready&& ready) const {
    const auto end = std::chrono::steady_clock::now() + LINGER;
    do {
      for (int j = 0; j < MAX_PAUSES; ++j) cpu_relax();
      // A thread waiting for a CPU (the spawner, woken at the end of its
      // run) gets this one at once.
      sched_yield();
    } while (!ready() && std::chrono::steady_clock::now() < end);
  }
  bool wake_cause() const noexcept { return pool.wake_cause(); }
  // Tasks keep their own exceptions; nothing escapes `execute`, so a failing
  // task never costs the pool its worker.
  static void execute(TaskHeader* task) noexcept { PoolCore::run_found(task); }
  void park() const noexcept { self.parker->park_unless([] { return false; }); }
};

void PoolCore::worker_loop(std::size_t index, std::string name) {
  // The first steps throw nothing: the context ends the program when it
  // cannot be made, the name was made by the builder, and the binding and
  // the spawn callback end it when they cannot allocate.
  ThreadContext& self = this_thread();
  name_current_thread(std::move(name));
  WorkQueue* own = &queues_.queue(index);
  bind_worker(self, PoolBinding{this, own, 1});

  if (on_spawn_) run_spawn_callback(*on_spawn_);
  struct EndGuard {
    const TaskPoolBuilder::Callback& on_destroy;
    ~EndGuard() {
      if (on_destroy) (*on_destroy)();
    }
  } end_guard{on_destroy_};

  sleep_.set_worker_parker(index, self.parker);
  WorkerEnv env{*this, self, own};
  run_worker(env);
}

void pool_schedule(PoolCore* pool, TaskHeader* task) { pool->schedule(task); }

void ThreadSync::out_of_memory() noexcept { end_program_on_allocator_error(); }

void name_current_thread(std::string name) {
  ThreadContext& self = this_thread();
  self.name = std::move(name);
  const std::string os_name = self.name.substr(0, OS_THREAD_NAME_BYTES);
  pthread_setname_np(pthread_self(), os_name.c_str());
}

// ---- spawned-task list ----------------------------------------------------

SpawnedList::~SpawnedList() {
  // Every position was taken, so the segments are all clear again and can
  // serve the next scope of this thread.
  SegmentCache& cache = this_thread().segments;
  for (std::size_t k = 1; k < SEGMENTS; ++k) {
    TaskHeader** seg = segments_[k];
    if (!seg) continue;
    if (k < SegmentCache::KEPT && !cache.spare[k]) {
      cache.spare[k].reset(seg);
    } else {
      delete[] seg;
    }
  }
}

std::size_t SpawnedList::segment_of(std::size_t index) noexcept {
  return static_cast<std::size_t>(std::bit_width(index / FIRST_SEGMENT + 1)) - 1;
}

TaskHeader** SpawnedList::slot(std::size_t index) const noexcept {
  const std::size_t k = segment_of(index);
  TaskHeader* const* seg = k == 0 ? first_ : segments_[k];
  return const_cast<TaskHeader**>(seg + (index - segment_start(k)));
}

void SpawnedList::append_own(TaskHeader* task) {
  gather();
  place(task);
}

void SpawnedList::place(TaskHeader* task) {
  const std::size_t k = segment_of(size_);
  if (k != 0 && !segments_[k]) {
    SegmentCache& cache = this_thread().segments;
    if (k < SegmentCache::KEPT && cache.spare[k]) {
      segments_[k] = cache.spare[k].release();
    } else {
      segments_[k] = new TaskHeader*[FIRST_SEGMENT << k]();
    }
  }
  *slot(size_++) = task;
}

void SpawnedList::append_foreign(TaskHeader* task) noexcept { push_foreign(foreign_, task); }

void SpawnedList::gather() {
  TaskHeader* ordered = take_foreign<std::atomic<TaskHeader*>, TaskHeader>(foreign_);
  while (ordered) {
    TaskHeader* next = ordered->scope_link;
    place(ordered);
    ordered = next;
  }
}

TaskHeader* SpawnedList::peek(std::size_t index) const noexcept {
  return index < size_ ? *slot(index) : nullptr;
}

TaskHeader* SpawnedList::take(std::size_t index) noexcept {
  TaskHeader** at = slot(index);
  return std::exchange(*at, nullptr);
}

// ---- scope ----------------------------------------------------------------

ScopeCore::ScopeCore(PoolCore* pool, const ThreadExecutor* external, bool tick_task_pool_executor)
    : pool_(pool),
      self_(&this_thread()),
      owner_(std::this_thread::get_id()),
      scope_executor_(self_->thread_executor()),
      external_(external ? external : scope_executor_.get()),
      parker_(self_->parker),
      own_queue_(pool->bind_scope_thread()),
      tick_pool_(tick_task_pool_executor || pool->worker_count() == 0),
      tick_external_(external_ != scope_executor_.get() && external_->is_owned_by_current_thread()),
      self_reliant_(self_->nested_waits >= MAX_NESTED_WAITS),
      offers_(self_reliant_ && pool->worker_count() != 0) {}

ScopeCore::~ScopeCore() {
  cancel_remaining();
  pool_->unbind_scope_thread();
}

bool ScopeCore::holds(SpawnTarget target) const noexcept {
  if (!self_reliant_) return false;
  // Tasks for an executor of another thread still go there: only that
  // thread may run them.
  return target != SpawnTarget::External || external_ == scope_executor_.get() || tick_external_;
}

// The scope's view for a spawn (see scope_spawn).
struct ScopeSpawnEnv {
  const ScopeCore& scope;

  bool on_scope_thread() const noexcept { return std::this_thread::get_id() == scope.owner_; }
  bool holds(SpawnTarget target) const noexcept { return scope.holds(target); }
  bool offers() const noexcept { return scope.offers_; }
  void prepare(TaskHeader* task, bool held, bool async) const {
    task->scope_waiter = scope.parker_;
    if (held) task->held_by_scope = true;
    if (async) scope.pool_->enlist_async(task);
  }
  void list_own(TaskHeader* task) const { scope.spawned_.append_own(task); }
  void list_foreign(TaskHeader* task) const noexcept { scope.spawned_.append_foreign(task); }
  void offer(TaskHeader* task) const noexcept { scope.pool_->offer(task); }
  void hand_over(TaskHeader* task, SpawnTarget target) const { hand_over_to(scope.pool_, executor(target), task); }

  // What a spawn from another thread needs of the scope once it has listed
  // its task, when the scope may be gone.
  struct AfterListing {
    PoolCore* pool;
    const ThreadExecutor* executor;
    Parker* waiter;
    static void retain(TaskHeader* task) noexcept { task->word.fetch_add(WAKER_REF, std::memory_order_relaxed); }
    static void release(TaskHeader* task) noexcept { detail::release(task, WAKER_REF); }
    void wake_for_listing() const noexcept { waiter->unpark_for_listing(); }
    void offer(TaskHeader* task) const noexcept { pool->offer(task); }
    void hand_over(TaskHeader* task, SpawnTarget) const { hand_over_to(pool, executor, task); }
  };
  AfterListing after_listing(SpawnTarget target) const noexcept {
    return AfterListing{scope.pool_, executor(target), scope.parker_};
  }

  // The executor of a target other than the pool.
  const ThreadExecutor* executor(SpawnTarget target) const noexcept {
    switch (target) {
      case SpawnTarget::Pool:
        return nullptr;
      case SpawnTarget::ScopeThread:
        return scope.scope_executor_.get();
      case SpawnTarget::External:
        return scope.external_;
    }
    return nullptr;
  }
  // An async task was listed with the pool as it was prepared.
  static void hand_over_to(PoolCore* pool, const ThreadExecutor* executor, TaskHeader* task) {
    if (executor == nullptr) {
      pool->schedule(task);
    } else {
      executor->schedule(task);
    }
  }
};

void ScopeCore::spawn(TaskHeader* task, SpawnTarget target) const {
  scope_spawn(ScopeSpawnEnv{*this}, task, target, false);
}

void ScopeCore::spawn_async(TaskHeader* task) const {
  scope_spawn(ScopeSpawnEnv{*this}, task, SpawnTarget::Pool, true);
}

TaskHeader* ScopeCore::held_ready(TaskHeader* front, bool gather) {
  const auto ready = [](const TaskHeader* task) {
    const std::uint32_t word = task->word.load(std::memory_order_seq_cst);
    return task->held_by_scope && phase_of(word) == TaskState::Queued && (word & IDLE) == 0;
  };
  // The front's position is cleared while it is awaited.
  if (ready(front)) return front;
  if (gather) spawned_.gather();
  for (std::size_t i = cursor_ + 1, end = spawned_.size(); i < end; ++i) {
    TaskHeader* task = spawned_.peek(i);
    if (ready(task)) return task;
  }
  return nullptr;
}

bool ScopeCore::runs_pool_here() const noexcept {
  if (tick_pool_ && std::this_thread::get_id() == owner_) return true;
  const PoolBinding* binding = this_thread().binding_for(pool_);
  return binding != nullptr && pool_->is_worker_queue(binding->queue);
}

BurstState open_burst(const ScopeCore& scope) noexcept {
  BurstState& burst = this_thread().burst;
  return std::exchange(burst, BurstState{.pool = scope.pool(), .runs_pool = scope.runs_pool_here()});
}

void close_burst(const BurstState& previous) {
  BurstState& burst = this_thread().burst;
  const BurstState closing = std::exchange(burst, previous);
  closing.pool->wake_for_burst(closing);
}

bool ScopeCore::has_local_work() const {
  return scope_executor_->has_tasks() || (tick_external_ && external_->has_tasks());
}

bool ScopeCore::run_step(const TaskHeader* front, const SearchStart* since) {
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
  if (tick_pool_ && !(ran && front->finished())) {
    for (int i = 0; i < BATCH; ++i) {
      TaskHeader* task = pool_->find_task_waiting(own_queue_, since);
      if (!task) break;
      PoolCore::run_found(task);
      ran = true;
      // Hand back as soon as the awaited task is done.
      if (front->finished()) break;
    }
  }
  return ran;
}

// A scope's waiting thread's view, for wait_in_scope.
struct ScopeWaitEnv {
  ScopeCore& scope;
  TaskHeader* front;

  bool finished() const noexcept { return is_finished_word(front->word.load(std::memory_order_seq_cst)); }
  // The waiting thread takes other workers' mail at once: it is awake and
  // waits for exactly this work, while the owners may still be waking up.
  bool run_step() const { return scope.run_step(front, nullptr); }
  bool ticks_pool() const noexcept { return scope.tick_pool_; }
  bool looks_ready() const {
    return finished() || scope.has_local_work() || (scope.tick_pool_ && scope.pool_->has_work());
  }
  template <class Ready>
  bool spin_until(Ready&& ready) const {
    return detail::spin_until(ready);
  }
  SleepProtocol<ThreadSync>& sleep() const noexcept { return scope.pool_->sleep(); }
  Parker* parker() const noexcept { return scope.parker_; }
  bool wake_cause() const noexcept { return scope.pool_->wake_cause(); }
  TaskHeader* find_waiting() const noexcept { return scope.pool_->find_task_waiting(scope.own_queue_, nullptr); }
  static void execute(TaskHeader* task) noexcept { PoolCore::run_found(task); }
  void doze() const {
    const TaskHeader* target = scope.sleep_target(front);
    Parker* parker = scope.parker_;
    parker->await(target);
    parker->park_unless(
        [&] { return is_finished_word(target->word.load(std::memory_order_seq_cst)) || scope.has_local_work(); });
    parker->await(nullptr);
  }
};

// The same for a scope that keeps to itself: it runs the held tasks of its
// list and nothing else, and is no runner of the pool.
struct HeldWaitEnv {
  ScopeCore& scope;
  TaskHeader* front;

  bool finished() const noexcept { return is_finished_word(front->word.load(std::memory_order_seq_cst)); }
  bool run_step() const {
    // Another runner may take an offered task first.
    TaskHeader* task = scope.held_ready(front);
    return task != nullptr && run_if_claimed(task);
  }
  static bool ticks_pool() noexcept { return false; }
  bool looks_ready() const { return finished() || scope.held_ready(front) != nullptr; }
  template <class Ready>
  bool spin_until(Ready&& ready) const {
    return detail::spin_until(ready);
  }
  SleepProtocol<ThreadSync>& sleep() const noexcept { return scope.pool_->sleep(); }
  Parker* parker() const noexcept { return scope.parker_; }
  static bool wake_cause() noexcept { return false; }
  static TaskHeader* find_waiting() noexcept { return nullptr; }
  static void execute(TaskHeader* task) noexcept { detail::execute(task); }
  void doze() const {
    // Every task of its own runs here, so the end of another one does not
    // concern it. The condition allocates nothing: foreign spawns count as
    // work before they are folded in.
    Parker* parker = scope.parker_;
    parker->await(front, true);
    parker->park_unless([&] {
      return is_finished_word(front->word.load(std::memory_order_seq_cst)) || scope.spawned_.has_foreign() ||
             scope.held_ready(front, false) != nullptr;
    });
    parker->await(nullptr);
  }
};

void ScopeCore::wait_for(TaskHeader* front) {
  // What runs from here on runs inside this wait: a scope it opens counts it.
  struct Nested {
    std::uint32_t& waits;
    explicit Nested(std::uint32_t& w) noexcept : waits(++w) {}
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    ~Nested() { --waits; }
  } nested(self_->nested_waits);
  if (self_reliant_) [[unlikely]] {
    HeldWaitEnv env{*this, front};
    wait_in_scope(env);
  } else {
    ScopeWaitEnv env{*this, front};
    wait_in_scope(env);
  }
}

const TaskHeader* ScopeCore::sleep_target(const TaskHeader* front) {
  // The newest unfinished task among the last few listed: the tasks before it
  // mostly end first, and the waiter woken at each of their ends would only
  // collect it and sleep again, taking the CPU of the runner that woke it
  // (the scheduler puts a woken thread next to its waker). A panicked or
  // cancelled task still wakes the waiter (see Parker::unpark_if_awaiting).
  spawned_.gather();
  const std::size_t first = cursor_ + 1;  // the front's slot is taken
  const std::size_t end = spawned_.size();
  const std::size_t stop = end - std::min(end - first, LOOK_BACK);
  for (std::size_t i = end; i > stop; --i) {
    const TaskHeader* task = spawned_.peek(i - 1);
    if (!task->finished()) return task;
  }
  return front;
}

// The scope's view of its list, for collecting and closing (see
// scope_next_finished and scope_cancel_remaining).
struct ScopeListEnv {
  ScopeCore& scope;

  void gather() const { scope.spawned_.gather(); }
  std::size_t size() const noexcept { return scope.spawned_.size(); }
  std::size_t& cursor() const noexcept { return scope.cursor_; }
  TaskHeader* peek(std::size_t i) const noexcept { return scope.spawned_.peek(i); }
  TaskHeader* take(std::size_t i) const noexcept { return scope.spawned_.take(i); }
  static bool finished(const TaskHeader* task) noexcept {
    return is_finished_word(task->word.load(std::memory_order_seq_cst));
  }
  void wait_for(TaskHeader* front) const { scope.wait_for(front); }
  void look_ahead() const noexcept {
    // Start loading the blocks collected next.
    if (TaskHeader* ahead = scope.spawned_.peek(scope.cursor_ + LOOK_AHEAD - 1)) __builtin_prefetch(ahead, 0);
  }
  static bool cancel(TaskHeader* task) noexcept {
    bool was_queued = false;
    if (!try_cancel(task, true, &was_queued)) return false;
    // A held task was queued in the list only.
    if (was_queued && task->held_by_scope) detail::release(task, QUEUE_REF);
    return true;
  }
  static void release(TaskHeader* task) noexcept { release_finished(task); }
  bool has_foreign() const noexcept { return scope.spawned_.has_foreign(); }
  template <class Ready>
  void park_until(Ready&& ready) const noexcept {
    // Naming no task: the end of any and any listing wake it.
    while (!ready()) scope.parker_->park_unless(ready);
  }
};

TaskHeader* ScopeCore::next_finished() {
  ScopeListEnv env{*this};
  return scope_next_finished(env);
}

void ScopeCore::cancel_remaining() noexcept {
  ScopeListEnv env{*this};
  scope_cancel_remaining(env);
}

}  // namespace detail

// ---- public surface -------------------------------------------------------

std::size_t available_parallelism() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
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
