#include "kelvra_ecs/schedule/multi_threaded_executor.hpp"

#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "world/allocator_error.hpp"

#include <kelvra_tasks/usages.hpp>

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <new>
#include <numeric>
#include <thread>
#include <utility>

namespace kelvra_ecs {

using platform::base::FixedBitSet;

namespace {

[[noreturn]] void panic_poisoned() {
  platform::base::panic("the multi-threaded executor's state was poisoned by a panic in an earlier run");
}

std::int64_t nanoseconds_since(std::chrono::steady_clock::time_point start) noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

bool intersects(const FixedBitSet& a, const FixedBitSet& b) noexcept { return !a.is_disjoint(b); }

// Applies the queued work of the systems in `unapplied`, in index order,
// passing over those without deferred buffers. A panic names its system and
// is answered; later systems keep their work.
std::exception_ptr apply_deferred(const FixedBitSet& unapplied, const FixedBitSet& with_deferred,
                                  std::vector<SystemWithAccess>& systems, World& world) {
  const std::vector<std::uint64_t>& pending = unapplied.blocks();
  const std::vector<std::uint64_t>& deferred = with_deferred.blocks();
  for (std::size_t b = 0; b < pending.size(); ++b) {
    std::uint64_t block = pending[b] & (b < deferred.size() ? deferred[b] : 0);
    for (; block != 0; block &= block - 1) {
      System<>& system = *systems[b * 64 + static_cast<std::size_t>(std::countr_zero(block))].system;
      try {
        system.apply_deferred(world);
      } catch (...) {
        fmt::print(stderr, "Encountered a panic when applying buffers for system `{}`!\n", system.name());
        return std::current_exception();
      }
    }
  }
  return nullptr;
}

}  // namespace

// Everything a run's tasks share: the executor, the schedule, the world and
// the scope. Lives on the stack of `run` for the length of the scope.
class MultiThreadedExecutor::Context {
 public:
  Context(MultiThreadedExecutor& executor, SystemSchedule& schedule, UnsafeWorldCell world, ErrorHandler error_handler)
      : executor_(executor), schedule_(schedule), world_(world), error_handler_(error_handler) {}

  // The scope of the run; set before the first tick.
  void set_scope(const kelvra_tasks::Scope<void>& scope) noexcept { scope_ = &scope; }

  // The bookkeeping step: records finished systems and starts what can start.
  // Returns at once when another thread holds the state lock.
  void tick_executor() {
    if (executor_.try_lock_state()) run_locked_ticks();
  }

  // The end of every task.
  void system_completed(std::size_t index, std::exception_ptr payload) {
    keep_panic(index, std::move(payload));
    if (executor_.complete_and_try_lock(index)) run_locked_ticks();
  }
  // Runs every system on the calling thread in index order, which puts each
  // after all it depends on, under the rules of the parallel path: a system
  // that did not run leaves nothing to wait for, and a panicking one lets the
  // run go on and is raised after it. A panic of a condition or of a
  // parameter check poisons the state, as it does in a tick. No other
  // thread touches the state meanwhile.
  //
  // With `main_thread` (the executor of the thread that runs the thread-bound
  // systems, when that is not this thread) a thread-bound system is decided
  // here like any other, so one whose conditions fail costs no trip, and
  // only one that runs is handed over; this thread waits for it to end.
  // Answers the nanoseconds spent waiting for such hand-overs.
  [[gnu::always_inline]] std::int64_t run_inline(const kelvra_tasks::ThreadExecutor* main_thread) {
    ExecutorState& state = executor_.state_;
    World& world = world_.world_mut();
    const std::size_t count = schedule_.systems.size();
    std::int64_t handed_over_ns = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const SystemTaskMetadata& meta = state.system_task_metadata[i];
      if (!meta.is_conditioned && !meta.is_exclusive && (meta.is_send || main_thread == nullptr)) {
        run_plain_inline(i, world);
        continue;
      }
      bool run_it = false;
      try {
        run_it = should_run(i);
      } catch (...) {
        executor_.poisoned_ = true;
        throw;
      }
      if (!run_it) continue;
      std::exception_ptr payload;
      if (!meta.is_exclusive && !meta.is_send && main_thread != nullptr) {
        const auto start = std::chrono::steady_clock::now();
        payload = run_on_thread_of(*main_thread, i, world);
        handed_over_ns += nanoseconds_since(start);
      } else if (!meta.is_exclusive) {
        // The world is this thread's alone: the run advances its change tick
        // without an atomic. Its parameters were validated just now.
        payload = run_reported(
            i, [&world](System<>& system) { return short_backtrace::run_without_applying_deferred(system, world); });
      } else if (is_apply_deferred(*schedule_.systems[i].system)) {
        payload = apply_deferred(state.unapplied, state.with_deferred, schedule_.systems, world_.world_mut());
        state.unapplied.clear();
      } else {
        payload = run_exclusive_system(i);
      }
      state.unapplied.insert(i);
      keep_panic(i, std::move(payload));
    }
    return handed_over_ns;
  }

 private:
  // Runs system i (validated) on the thread that owns `owner` and waits for
  // it, running meanwhile only this thread's own executor, as the scope of a
  // parallel run does. The calling thread touches nothing of the world until
  // the system has ended, so the world is still one thread's at a time.
  [[gnu::noinline]] std::exception_ptr run_on_thread_of(const kelvra_tasks::ThreadExecutor& owner, std::size_t i,
                                                        World& world) {
    std::exception_ptr payload;
    kelvra_tasks::TaskPool& pool = kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
    pool.scope_with_executor<void>(false, &owner, [&](const kelvra_tasks::Scope<void>& scope) {
      scope.spawn_on_external_executor([&] {
        payload = run_reported(
            i, [&world](System<>& system) { return short_backtrace::run_without_applying_deferred(system, world); });
      });
    });
    return payload;
  }

  // A system without conditions, which nothing but its own parameters can
  // skip: the run's own validation decides, as the check before a run would,
  // and a skipped or failed system leaves nothing to apply. A failure goes to
  // the error handler outside the run, so that a panic there poisons the
  // state as it does for a failed check.
  [[gnu::always_inline]] void run_plain_inline(std::size_t i, World& world) {
    System<>& system = *schedule_.systems[i].system;
    std::exception_ptr payload;
    // A panic counts as a run: its system joins the unapplied ones.
    SystemResult<void> result = [&]() -> SystemResult<void> {
      try {
        return short_backtrace::run_without_applying_deferred(system, world);
      } catch (...) {
        payload = std::current_exception();
        return {};
      }
    }();
    if (!result) [[unlikely]] {
      executor_.state_.skipped_systems.insert(i);
      report_skipped_inline(system, std::move(result.error()));
      return;
    }
    executor_.state_.unapplied.insert(i);
    if (payload) [[unlikely]]
      keep_panic(i, std::move(payload));
  }

  [[gnu::noinline]] void report_skipped_inline(const System<>& system, RunSystemError error) {
    if (!error.is_failed()) return;
    try {
      error_handler_(std::move(error).into_failure(), ErrorOrigin::System{system.name(), system.get_last_run()});
    } catch (...) {
      executor_.poisoned_ = true;
      throw;
    }
  }

  // Ticks while holding the state lock, until the lock can be released with
  // no completion left to record.
  void run_locked_ticks() {
    for (;;) {
      if (executor_.poisoned_) {
        executor_.unlock_state();
        return;
      }
      try {
        ExecutorState& state = executor_.state_;
        for (auto* c = executor_.take_completions(); c != nullptr; c = c->next) finish_system(executor_.system_of(c));
        if (!state.exclusive_running) spawn_system_tasks();
      } catch (const std::bad_alloc&) {
        // A system's task that cannot be made: systems of this run may have
        // changed the world already, and the bookkeeping stands half done.
        // Nothing can take the run back, so the program ends.
        detail::end_program_on_allocator_error();
      } catch (...) {
        executor_.poisoned_ = true;
        executor_.unlock_state();
        throw;
      }
      if (executor_.try_unlock_state()) return;
    }
  }

  // Names the system of a panic and keeps the payload for the end of the run.
  void keep_panic(std::size_t i, std::exception_ptr payload) {
    if (!payload) return;
    executor_detail::report_system_panic(*schedule_.systems[i].system);
    executor_.keep_panic_payload(std::move(payload));
  }

  void finish_system(std::size_t i) {
    ExecutorState& state = executor_.state_;
    const SystemTaskMetadata& meta = state.system_task_metadata[i];
    if (meta.is_exclusive) state.exclusive_running = false;
    if (!meta.is_send || meta.is_exclusive) state.thread_bound_running = false;
    if (state.running_count == 0 || !state.running.contains(i)) {
      platform::base::panic(fmt::format("internal error: system {} finished without running", i));
    }
    state.running_count -= 1;
    state.running.remove(i);
    state.completed.insert(i);
    state.unapplied.insert(i);
    release_dependents(i);
  }

  void release_dependents(std::size_t i) {
    ExecutorState& state = executor_.state_;
    for (std::size_t dependent : state.system_task_metadata[i].dependents) {
      std::size_t& left = state.dependencies_left[dependent];
      left -= 1;
      if (left == 0 && !state.completed.contains(dependent)) state.ready.insert(dependent);
    }
  }

  void skip_system(std::size_t i) {
    executor_.state_.completed.insert(i);
    release_dependents(i);
  }

  void spawn_system_tasks() {
    // The systems made ready together start together.
    const kelvra_tasks::SpawnBurst burst(*scope_);
    ExecutorState& state = executor_.state_;
    FixedBitSet scratch = std::move(state.ready_scratch);
    bool check_again = true;
    while (check_again) {
      check_again = false;
      scratch = state.ready;
      bool stop = false;
      scratch.for_each_one([&](std::size_t i) {
        if (stop || !can_start(i)) return;
        state.ready.remove(i);
        if (!should_run(i)) {
          skip_system(i);
          check_again = true;
          return;
        }
        state.running.insert(i);
        state.running_count += 1;
        const SystemTaskMetadata& meta = state.system_task_metadata[i];
        if (meta.is_exclusive) {
          spawn_exclusive_system_task(i);
          state.exclusive_running = true;
          state.thread_bound_running = true;
          stop = true;
          return;
        }
        if (meta.is_send) {
          scope_->spawn_on_pool([this, i] { run_system_task(i); });
        } else {
          state.thread_bound_running = true;
          scope_->spawn_on_external_executor([this, i] { run_system_task(i); });
        }
      });
      if (stop) break;
    }
    state.ready_scratch = std::move(scratch);
  }

  [[nodiscard]] bool can_start(std::size_t i) const {
    const ExecutorState& state = executor_.state_;
    const SystemTaskMetadata& meta = state.system_task_metadata[i];
    if (meta.is_exclusive && state.running_count > 0) return false;
    if (!meta.is_send && state.thread_bound_running) return false;
    bool sets_clear = true;
    schedule_.sets_with_conditions_of_systems[i].for_each_one([&](std::size_t set) {
      if (sets_clear && !state.evaluated_sets.contains(set) &&
          intersects(state.set_condition_conflicts[set], state.running)) {
        sets_clear = false;
      }
    });
    if (!sets_clear) return false;
    if (intersects(meta.condition_conflicts, state.running)) return false;
    if (!state.skipped_systems.contains(i) && intersects(meta.conflicts, state.running)) return false;
    return true;
  }

  // Evaluates the set conditions (once per run) and the system's own ones,
  // then validates the parameters. Runs under the state lock.
  bool should_run(std::size_t i) {
    ExecutorState& state = executor_.state_;
    bool run_it = !state.skipped_systems.contains(i);
    System<>& system = *schedule_.systems[i].system;
    schedule_.sets_with_conditions_of_systems[i].for_each_one([&](std::size_t set) {
      if (state.evaluated_sets.contains(set)) return;
      if (!evaluate_conditions(schedule_.set_conditions[set], system, true)) {
        state.skipped_systems.union_with(schedule_.systems_in_sets_with_conditions[set]);
        run_it = false;
      }
      state.evaluated_sets.insert(set);
    });
    if (!evaluate_conditions(schedule_.system_conditions[i], system, false)) {
      state.skipped_systems.insert(i);
      return false;
    }
    if (!run_it) return false;
    return params_valid(i);
  }

  // Validates the parameters of a system about to run; a failure goes to
  // the error handler, and either way the system is skipped.
  bool params_valid(std::size_t i) {
    System<>& system = *schedule_.systems[i].system;
    ValidationResult valid = system.validate_param_unsafe(world_);
    if (valid) [[likely]]
      return true;
    if (!valid.error().skipped) {
      error_handler_(RunSystemError::from_validation(std::move(valid.error())).into_failure(),
                     ErrorOrigin::System{system.name(), system.get_last_run()});
    }
    executor_.state_.skipped_systems.insert(i);
    return false;
  }

  bool evaluate_conditions(std::vector<ConditionWithAccess>& conditions, const SystemBase& system, bool on_set) {
    bool met = true;
    for (ConditionWithAccess& entry : conditions) {
      ReadOnlySystem<bool>& condition = *entry.condition;
      ValidationResult valid = condition.validate_param_unsafe(world_);
      if (!valid) {
        met = false;
        if (!valid.error().skipped) {
          report_condition(RunSystemError::from_validation(std::move(valid.error())).into_failure(), condition, system,
                           on_set);
        }
        continue;
      }
      SystemResult<bool> result = short_backtrace::readonly_run_unsafe(condition, world_);
      if (result) {
        met = met && *result;
        continue;
      }
      met = false;
      if (result.error().is_failed()) report_condition(std::move(result.error()).into_failure(), condition, system, on_set);
    }
    return met;
  }

  void report_condition(KelvraError error, const SystemBase& condition, const SystemBase& system, bool on_set) {
    error_handler_(std::move(error),
                   ErrorOrigin::RunCondition{condition.name(), condition.get_last_run(), system.name(), on_set});
  }

  // Runs a system and hands a failure to the error handler; answers the
  // panic either raised.
  template <class Run>
  std::exception_ptr run_reported(std::size_t i, Run&& run) {
    System<>& system = *schedule_.systems[i].system;
    try {
      SystemResult<void> result = run(system);
      if (!result) [[unlikely]]
        executor_detail::report_system_result(std::move(result), system, error_handler_);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  std::exception_ptr run_system(std::size_t i) {
    return run_reported(i, [this](System<>& system) { return short_backtrace::run_unsafe(system, world_); });
  }

  std::exception_ptr run_exclusive_system(std::size_t i) {
    return run_reported(i, [this](System<>& system) { return short_backtrace::run(system, world_.world_mut()); });
  }

  // The end of a task whose work took since `start`: the time is kept for
  // the run's measure (in the system's own completion entry, so tasks share
  // no counter), then the system completes.
  void task_done(std::size_t i, std::chrono::steady_clock::time_point start, std::exception_ptr payload) {
    executor_.completions_[i].work_ns = nanoseconds_since(start);
    system_completed(i, std::move(payload));
  }

  void run_system_task(std::size_t i) {
    const auto start = std::chrono::steady_clock::now();
    task_done(i, start, run_system(i));
  }

  void spawn_exclusive_system_task(std::size_t i) {
    System<>& system = *schedule_.systems[i].system;
    if (is_apply_deferred(system)) {
      FixedBitSet unapplied = executor_.state_.unapplied;
      executor_.state_.unapplied.clear();
      scope_->spawn_on_scope_thread([this, i, unapplied = std::move(unapplied)] {
        const auto start = std::chrono::steady_clock::now();
        task_done(i, start, apply_deferred(unapplied, executor_.state_.with_deferred, schedule_.systems, world_.world_mut()));
      });
      return;
    }
    scope_->spawn_on_scope_thread([this, i] {
      const auto start = std::chrono::steady_clock::now();
      task_done(i, start, run_exclusive_system(i));
    });
  }

  MultiThreadedExecutor& executor_;
  SystemSchedule& schedule_;
  UnsafeWorldCell world_;
  const kelvra_tasks::Scope<void>* scope_ = nullptr;
  ErrorHandler error_handler_;
};

MultiThreadedExecutor::MultiThreadedExecutor() = default;
MultiThreadedExecutor::~MultiThreadedExecutor() = default;

MultiThreadedExecutor::StateGuard MultiThreadedExecutor::lock_state_or_stop() {
  while (!try_lock_state()) std::this_thread::yield();
  if (poisoned_) {
    unlock_state();
    panic_poisoned();
  }
  return StateGuard{*this};
}

bool MultiThreadedExecutor::try_lock_state() noexcept {
  std::uintptr_t word = state_word_.load(std::memory_order_relaxed);
  do {
    if ((word & STATE_LOCKED) != 0) return false;
  } while (!state_word_.compare_exchange_weak(word, word | STATE_LOCKED, std::memory_order_acquire,
                                              std::memory_order_relaxed));
  return true;
}

bool MultiThreadedExecutor::complete_and_try_lock(std::size_t i) noexcept {
  Completion* const entry = &completions_[i];
  // A guess rather than a load: a load would fetch the contended line only
  // for the compare-and-swap to fetch it again for writing.
  std::uintptr_t word = 0;
  do {
    entry->next = reinterpret_cast<Completion*>(word & ~STATE_LOCKED);
  } while (!state_word_.compare_exchange_weak(word, reinterpret_cast<std::uintptr_t>(entry) | STATE_LOCKED,
                                              std::memory_order_acq_rel, std::memory_order_relaxed));
  return (word & STATE_LOCKED) == 0;
}

MultiThreadedExecutor::Completion* MultiThreadedExecutor::take_completions() noexcept {
  if (state_word_.load(std::memory_order_relaxed) == STATE_LOCKED) return nullptr;
  auto* newest = reinterpret_cast<Completion*>(state_word_.exchange(STATE_LOCKED, std::memory_order_acquire) &
                                               ~STATE_LOCKED);
  // Newest first as listed: reverse into the order the systems ended.
  Completion* oldest = nullptr;
  while (newest != nullptr) {
    Completion* const before = newest->next;
    newest->next = oldest;
    oldest = newest;
    newest = before;
  }
  return oldest;
}

bool MultiThreadedExecutor::try_unlock_state() noexcept {
  std::uintptr_t expected = STATE_LOCKED;
  return state_word_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed);
}

void MultiThreadedExecutor::init(const SystemSchedule& schedule) {
  const StateGuard guard = lock_state_or_stop();
  const std::size_t n = schedule.system_ids.size();
  // The first run after a rebuild goes to the pool and measures the work.
  policy_.reset();
  has_thread_bound_ = false;
  const std::size_t m = schedule.set_ids.size();
  // No task runs between runs, so no completion is listed now.
  completions_.assign(n, Completion{});

  ExecutorState& state = state_;
  starting_systems_ = FixedBitSet(n);
  state.ready = FixedBitSet(n);
  state.ready_scratch = FixedBitSet(n);
  state.running = FixedBitSet(n);
  state.completed = FixedBitSet(n);
  state.skipped_systems = FixedBitSet(n);
  state.unapplied = FixedBitSet(n);
  state.with_deferred = FixedBitSet(n);
  state.evaluated_sets = FixedBitSet(m);

  state.system_task_metadata.clear();
  state.system_task_metadata.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SystemBase& system = *schedule.systems[i].system;
    state.system_task_metadata.push_back(SystemTaskMetadata{schedule.system_dependents[i], FixedBitSet(n),
                                                            FixedBitSet(n), system.is_send(), system.is_exclusive()});
    if (schedule.system_dependencies[i] == 0) starting_systems_.insert(i);
    if (system.has_deferred()) state.with_deferred.insert(i);
    state.system_task_metadata[i].is_conditioned =
        !schedule.system_conditions[i].empty() || !schedule.sets_with_conditions_of_systems[i].is_empty();
    if (!system.is_send() && !system.is_exclusive()) has_thread_bound_ = true;
  }

  auto conditions_conflict = [](const std::vector<ConditionWithAccess>& conditions, const FilteredAccessSet& access) {
    for (const ConditionWithAccess& condition : conditions) {
      if (!condition.access.is_compatible(access)) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const FilteredAccessSet& access = schedule.systems[i].access;
    for (std::size_t j = 0; j < i; ++j) {
      if (!schedule.systems[j].access.is_compatible(access)) {
        state.system_task_metadata[i].conflicts.insert(j);
        state.system_task_metadata[j].conflicts.insert(i);
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (conditions_conflict(schedule.system_conditions[i], schedule.systems[j].access)) {
        state.system_task_metadata[i].condition_conflicts.insert(j);
      }
    }
  }

  state.set_condition_conflicts.clear();
  state.set_condition_conflicts.reserve(m);
  for (std::size_t s = 0; s < m; ++s) {
    FixedBitSet conflicting(n);
    for (std::size_t j = 0; j < n; ++j) {
      if (conditions_conflict(schedule.set_conditions[s], schedule.systems[j].access)) conflicting.insert(j);
    }
    state.set_condition_conflicts.push_back(std::move(conflicting));
  }
  state.dependencies_left.clear();
  state.dependencies_left.reserve(n);
}

// Clears the per-run bits however the run ends, so that a run after a panic
// starts with every system waiting again.
struct MultiThreadedExecutor::ClearRunBits {
  MultiThreadedExecutor& executor;
  // The run went through the scheduling steps, not only the conditions.
  bool scheduled;
  ClearRunBits(MultiThreadedExecutor& owner, bool through_pool) noexcept : executor(owner), scheduled(through_pool) {}
  ClearRunBits(const ClearRunBits&) = delete;
  ClearRunBits& operator=(const ClearRunBits&) = delete;
  ~ClearRunBits() {
    // A run that ends early (the scope itself failed) must not leave a
    // system's panic for the next run to raise.
    (void)executor.take_panic_payload();
    ExecutorState& state = executor.state_;
    state.evaluated_sets.clear();
    state.skipped_systems.clear();
    if (!scheduled) return;
    state.completed.clear();
    state.ready.clear();
    state.running.clear();
    state.running_count = 0;
    state.thread_bound_running = false;
    state.exclusive_running = false;
  }
};

std::shared_ptr<kelvra_tasks::ThreadExecutor> MultiThreadedExecutor::thread_bound_elsewhere(const World& world) const {
  if (!has_thread_bound_) return nullptr;
  // Without the resource, thread-bound systems run on the calling thread.
  const MainThreadExecutor* resource = world.get_resource<MainThreadExecutor>();
  if (resource == nullptr || resource->executor == nullptr || resource->executor->is_owned_by_current_thread())
    return nullptr;
  return resource->executor;
}

void MultiThreadedExecutor::run(SystemSchedule& schedule, World& world, const FixedBitSet*,
                                ErrorHandler error_handler) {
  if (policy_.next_inline()) {
    run_inline(schedule, world, error_handler);
    return;
  }
  {
    const StateGuard guard = lock_state_or_stop();
    if (schedule.systems.empty()) return;
    state_.running_count = 0;
    state_.dependencies_left = schedule.system_dependencies;
    state_.ready = starting_systems_;
  }
  const ClearRunBits clear_bits{*this, true};

  std::shared_ptr<kelvra_tasks::ThreadExecutor> main_thread;
  if (const MainThreadExecutor* resource = world.get_resource<MainThreadExecutor>()) main_thread = resource->executor;

  kelvra_tasks::TaskPool& pool = kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  const bool serial_pool = pool.worker_count() <= 1;
  for (Completion& c : completions_) c.work_ns = 0;
  // The tasks hold the context by reference; it outlives the scope, which
  // returns only when every task of the run has finished.
  Context context(*this, schedule, world.as_unsafe_world_cell(), error_handler);
  const auto start = std::chrono::steady_clock::now();
  pool.scope_with_executor<void>(false, main_thread.get(), [&](const kelvra_tasks::Scope<void>& scope) {
    context.set_scope(scope);
    context.tick_executor();
  });
  const std::int64_t wall = nanoseconds_since(start);
  // Every task has ended: their slots are this thread's to read.
  const std::int64_t work =
      std::accumulate(completions_.begin(), completions_.end(), std::int64_t{0},
                      [](std::int64_t sum, const Completion& c) { return sum + c.work_ns; });
  policy_.parallel_run(wall, work, serial_pool);

  const StateGuard guard = lock_state_or_stop();
  end_run(schedule, world);
}

void MultiThreadedExecutor::run_inline(SystemSchedule& schedule, World& world, ErrorHandler error_handler) {
  // No task is left from an earlier run (its scope saw them all end) and this
  // run starts none, so the state is this thread's alone: no lock to take.
  if (poisoned_) panic_poisoned();
  if (schedule.systems.empty()) return;
  const ClearRunBits clear_bits{*this, false};
  // On a pool of one worker every run stays here, unmeasured.
  const bool measured = policy_.time_next_inline();
  // Held for the run: a system may replace the resource meanwhile.
  const std::shared_ptr<kelvra_tasks::ThreadExecutor> main_thread = thread_bound_elsewhere(world);
  const auto start = measured ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const std::int64_t handed_over_ns =
      Context(*this, schedule, world.as_unsafe_world_cell(), error_handler).run_inline(main_thread.get());
  if (measured) {
    // Like a parallel run's measure, this leaves out the final apply, and the
    // waits for thread-bound systems run elsewhere, as a parallel run's sum
    // of its tasks' times leaves out its thread's waits.
    policy_.inline_run(nanoseconds_since(start) - handed_over_ns);
  } else {
    policy_.inline_run_untimed();
  }
  end_run(schedule, world);
}

void MultiThreadedExecutor::end_run(SystemSchedule& schedule, World& world) {
  if (apply_final_deferred_) {
    if (!state_.unapplied.is_disjoint(state_.with_deferred)) {
      if (std::exception_ptr payload = apply_deferred(state_.unapplied, state_.with_deferred, schedule.systems, world)) {
        keep_panic_payload(std::move(payload));
      }
    }
    state_.unapplied.clear();
  }
  if (std::exception_ptr payload = take_panic_payload()) std::rethrow_exception(payload);
}

void MultiThreadedExecutor::keep_panic_payload(std::exception_ptr payload) {
  std::lock_guard lock(panic_mutex_);
  panic_payload_ = std::move(payload);
  has_panic_payload_.store(true, std::memory_order_release);
}

std::exception_ptr MultiThreadedExecutor::take_panic_payload() {
  if (!has_panic_payload_.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(panic_mutex_);
  has_panic_payload_.store(false, std::memory_order_relaxed);
  return std::exchange(panic_payload_, nullptr);
}

}  // namespace kelvra_ecs
