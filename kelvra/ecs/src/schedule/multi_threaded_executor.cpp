#include "kelvra_ecs/schedule/multi_threaded_executor.hpp"

#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_tasks/usages.hpp>

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <thread>
#include <utility>

namespace kelvra_ecs {

using platform::base::FixedBitSet;

namespace {

[[noreturn]] void panic_poisoned() {
  platform::base::panic("the multi-threaded executor's state was poisoned by a panic in an earlier run");
}

bool intersects(const FixedBitSet& a, const FixedBitSet& b) noexcept { return !a.is_disjoint(b); }

// Applies the queued work of the systems in `unapplied`, in index order. A
// panic names its system and is answered; later systems keep their work.
std::exception_ptr apply_deferred(const FixedBitSet& unapplied, std::vector<SystemWithAccess>& systems, World& world) {
  std::exception_ptr payload;
  unapplied.for_each_one([&](std::size_t i) {
    if (payload) return;
    System<>& system = *systems[i].system;
    try {
      system.apply_deferred(world);
    } catch (...) {
      fmt::print(stderr, "Encountered a panic when applying buffers for system `{}`!\n", system.name());
      payload = std::current_exception();
    }
  });
  return payload;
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
    for (;;) {
      if (!executor_.try_lock_state()) return;
      if (executor_.poisoned_) {
        executor_.unlock_state();
        return;
      }
      try {
        ExecutorState& state = executor_.state_;
        while (std::optional<std::size_t> finished = executor_.completion_queue_.pop()) finish_system(*finished);
        if (!state.exclusive_running) spawn_system_tasks();
      } catch (...) {
        executor_.poisoned_ = true;
        executor_.unlock_state();
        throw;
      }
      executor_.unlock_state();
      // A task that finished after the last pop could not get the lock.
      if (executor_.completion_queue_.empty()) return;
    }
  }

  // The end of every task.
  void system_completed(std::size_t index, std::exception_ptr payload) {
    if (!executor_.completion_queue_.push(index)) {
      platform::base::panic("internal error: the completion queue of the multi-threaded executor is full");
    }
    if (payload) {
      executor_detail::report_system_panic(*schedule_.systems[index].system);
      std::lock_guard lock(executor_.panic_mutex_);
      executor_.panic_payload_ = std::move(payload);
    }
    tick_executor();
  }

 private:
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
    ValidationResult valid = system.validate_param_unsafe(world_);
    if (valid) return true;
    if (!valid.error().skipped) {
      error_handler_(RunSystemError::from_validation(std::move(valid.error())).into_failure(),
                     ErrorOrigin::System{system.name(), system.get_last_run()});
    }
    state.skipped_systems.insert(i);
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

  void run_system_task(std::size_t i) {
    System<>& system = *schedule_.systems[i].system;
    std::exception_ptr payload;
    try {
      executor_detail::report_system_result(short_backtrace::run_unsafe(system, world_), system, error_handler_);
    } catch (...) {
      payload = std::current_exception();
    }
    system_completed(i, std::move(payload));
  }

  void spawn_exclusive_system_task(std::size_t i) {
    System<>& system = *schedule_.systems[i].system;
    if (is_apply_deferred(system)) {
      FixedBitSet unapplied = executor_.state_.unapplied;
      executor_.state_.unapplied.clear();
      scope_->spawn_on_scope_thread([this, i, unapplied = std::move(unapplied)] {
        std::exception_ptr payload = apply_deferred(unapplied, schedule_.systems, world_.world_mut());
        system_completed(i, std::move(payload));
      });
      return;
    }
    scope_->spawn_on_scope_thread([this, i] {
      System<>& exclusive = *schedule_.systems[i].system;
      std::exception_ptr payload;
      try {
        executor_detail::report_system_result(short_backtrace::run(exclusive, world_.world_mut()), exclusive,
                                             error_handler_);
      } catch (...) {
        payload = std::current_exception();
      }
      system_completed(i, std::move(payload));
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

void MultiThreadedExecutor::init(const SystemSchedule& schedule) {
  const StateGuard guard = lock_state_or_stop();
  const std::size_t n = schedule.system_ids.size();
  const std::size_t m = schedule.set_ids.size();
  completion_queue_ = platform::base::ConcurrentQueue<std::size_t>(n == 0 ? 1 : n);

  ExecutorState& state = state_;
  starting_systems_ = FixedBitSet(n);
  state.ready = FixedBitSet(n);
  state.ready_scratch = FixedBitSet(n);
  state.running = FixedBitSet(n);
  state.completed = FixedBitSet(n);
  state.skipped_systems = FixedBitSet(n);
  state.unapplied = FixedBitSet(n);
  state.evaluated_sets = FixedBitSet(m);

  state.system_task_metadata.clear();
  state.system_task_metadata.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SystemBase& system = *schedule.systems[i].system;
    state.system_task_metadata.push_back(SystemTaskMetadata{schedule.system_dependents[i], FixedBitSet(n),
                                                            FixedBitSet(n), system.is_send(), system.is_exclusive()});
    if (schedule.system_dependencies[i] == 0) starting_systems_.insert(i);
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

void MultiThreadedExecutor::run(SystemSchedule& schedule, World& world, const FixedBitSet*,
                                ErrorHandler error_handler) {
  {
    const StateGuard guard = lock_state_or_stop();
    if (schedule.systems.empty()) return;
    state_.running_count = 0;
    state_.dependencies_left = schedule.system_dependencies;
    state_.ready = starting_systems_;
  }

  std::shared_ptr<kelvra_tasks::ThreadExecutor> main_thread;
  if (const MainThreadExecutor* resource = world.get_resource<MainThreadExecutor>()) main_thread = resource->executor;

  // The per-run bits are cleared however the run ends, so that a run after a
  // panic starts with every system waiting again.
  struct ClearRunBits {
    MultiThreadedExecutor& executor;
    ExecutorState& state;
    ~ClearRunBits() {
      {
        // A run that ends early (the scope itself failed) must not leave a
        // system's panic for the next run to raise.
        std::lock_guard lock(executor.panic_mutex_);
        executor.panic_payload_ = nullptr;
      }
      state.evaluated_sets.clear();
      state.skipped_systems.clear();
      state.completed.clear();
      state.ready.clear();
      state.running.clear();
      state.running_count = 0;
      state.thread_bound_running = false;
      state.exclusive_running = false;
    }
  } clear_bits{*this, state_};

  kelvra_tasks::TaskPool& pool = kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  // The tasks hold the context by reference; it outlives the scope, which
  // returns only when every task of the run has finished.
  Context context(*this, schedule, world.as_unsafe_world_cell(), error_handler);
  pool.scope_with_executor<void>(false, main_thread.get(), [&](const kelvra_tasks::Scope<void>& scope) {
    context.set_scope(scope);
    context.tick_executor();
  });

  {
    const StateGuard guard = lock_state_or_stop();
    if (apply_final_deferred_) {
      if (std::exception_ptr payload = apply_deferred(state_.unapplied, schedule.systems, world)) {
        std::lock_guard panic_lock(panic_mutex_);
        panic_payload_ = std::move(payload);
      }
      state_.unapplied.clear();
    }
  }
  std::exception_ptr payload;
  {
    std::lock_guard panic_lock(panic_mutex_);
    payload = std::exchange(panic_payload_, nullptr);
  }
  if (payload) std::rethrow_exception(payload);
}

}  // namespace kelvra_ecs
