#include "kelvra_ecs/schedule/executor.hpp"

#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/schedule/multi_threaded_executor.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdio>

namespace kelvra_ecs {

using platform::base::FixedBitSet;

std::unique_ptr<SystemExecutor> make_executor(ExecutorKind kind) {
  switch (kind) {
    case ExecutorKind::SingleThreaded:
      return std::make_unique<SingleThreadedExecutor>();
    case ExecutorKind::Simple:
      return std::make_unique<SimpleExecutor>();
    default:
      return std::make_unique<MultiThreadedExecutor>();
  }
}

namespace short_backtrace {
[[gnu::noinline]] SystemResult<void> run(System<>& system, World& world) { return system.run(world); }
[[gnu::noinline]] SystemResult<void> run_unsafe(System<>& system, UnsafeWorldCell world) {
  return system.run_unsafe(world);
}
[[gnu::noinline]] SystemResult<void> run_without_applying_deferred(System<>& system, World& world) {
  return system.run_without_applying_deferred(world);
}
[[gnu::noinline]] SystemResult<bool> readonly_run(ReadOnlySystem<bool>& condition, World& world) {
  return condition.run(world);
}
[[gnu::noinline]] SystemResult<bool> readonly_run_unsafe(ReadOnlySystem<bool>& condition, UnsafeWorldCell world) {
  return condition.run_unsafe(world);
}
}  // namespace short_backtrace

namespace executor_detail {
void report_system_panic(const SystemBase& system) {
  fmt::print(stderr, "Encountered a panic in system `{}`!\n", system.name());
}
void report_system_result(SystemResult<void> result, const SystemBase& system, ErrorHandler error_handler) {
  if (!result && result.error().is_failed()) {
    error_handler(std::move(result.error()).into_failure(), ErrorOrigin::System{system.name(), system.get_last_run()});
  }
}
}  // namespace executor_detail

namespace {

// Runs every condition of the list, even after one said false: conditions
// may keep state of their own. A failed condition goes to the handler; a
// skipped one is silent; both count as false.
bool evaluate_and_fold_conditions(std::vector<ConditionWithAccess>& conditions, World& world,
                                  ErrorHandler error_handler, const SystemBase& system, bool on_set) {
  bool met = true;
  for (ConditionWithAccess& entry : conditions) {
    ReadOnlySystem<bool>& condition = *entry.condition;
    SystemResult<bool> result = short_backtrace::readonly_run(condition, world);
    if (result) {
      met = met && *result;
      continue;
    }
    met = false;
    if (result.error().is_failed()) {
      error_handler(std::move(result.error()).into_failure(),
                    ErrorOrigin::RunCondition{condition.name(), condition.get_last_run(), system.name(), on_set});
    }
  }
  return met;
}

// Clears the per-run bits when a run ends, also by a panic, so that the next
// run starts with every system not done.
struct RunBitsGuard {
  FixedBitSet& sets_evaluated;
  FixedBitSet& systems_done;
  ~RunBitsGuard() {
    sets_evaluated.clear();
    systems_done.clear();
  }
};

// Decides, for the system at `index`, whether its sets' conditions and its
// own let it run; each set's conditions run once per run.
bool should_run(SystemSchedule& schedule, std::size_t index, World& world, ErrorHandler error_handler,
                FixedBitSet& sets_evaluated, FixedBitSet& systems_done) {
  bool run = !systems_done.contains(index);
  const SystemBase& system = *schedule.systems[index].system;
  schedule.sets_with_conditions_of_systems[index].for_each_one([&](std::size_t set) {
    if (sets_evaluated.contains(set)) return;
    if (!evaluate_and_fold_conditions(schedule.set_conditions[set], world, error_handler, system, true)) {
      systems_done.union_with(schedule.systems_in_sets_with_conditions[set]);
      run = false;
    }
    sets_evaluated.insert(set);
  });
  const bool own = evaluate_and_fold_conditions(schedule.system_conditions[index], world, error_handler, system, false);
  systems_done.insert(index);
  return run && own;
}

template <class Run>
void run_reporting(System<>& system, ErrorHandler error_handler, Run&& run) {
  try {
    executor_detail::report_system_result(run(), system, error_handler);
  } catch (...) {
    executor_detail::report_system_panic(system);
    throw;
  }
}

}  // namespace

void SingleThreadedExecutor::init(const SystemSchedule& schedule) {
  sets_evaluated_ = FixedBitSet(schedule.set_ids.size());
  systems_done_ = FixedBitSet(schedule.system_ids.size());
  systems_pending_apply_ = FixedBitSet(schedule.system_ids.size());
  with_deferred_ = FixedBitSet(schedule.system_ids.size());
  steps_.clear();
  steps_.reserve(schedule.systems.size());
  for (std::size_t i = 0; i < schedule.systems.size(); ++i) {
    System<>& system = *schedule.systems[i].system;
    StepKind kind = StepKind::Plain;
    if (!schedule.system_conditions[i].empty() || !schedule.sets_with_conditions_of_systems[i].is_empty()) {
      kind = StepKind::Conditioned;
    }
    if (is_apply_deferred(system)) kind = kind == StepKind::Plain ? StepKind::SyncPoint : StepKind::ConditionedSyncPoint;
    if (system.has_deferred()) with_deferred_.insert(i);
    steps_.push_back(Step{&system, kind});
  }
}

// Runs one system with its failures reported and its panics announced; the
// common case, a successful run, costs one test.
[[gnu::always_inline]] inline void SingleThreadedExecutor::run_system(System<>& system, World& world, ErrorHandler error_handler) {
  try {
    SystemResult<void> result = short_backtrace::run_without_applying_deferred(system, world);
    if (!result) [[unlikely]]
      executor_detail::report_system_result(std::move(result), system, error_handler);
  } catch (...) {
    executor_detail::report_system_panic(system);
    throw;
  }
}

void SingleThreadedExecutor::run(SystemSchedule& schedule, World& world, const FixedBitSet*,
                                 ErrorHandler error_handler) {
  RunBitsGuard guard{sets_evaluated_, systems_done_};
  // The systems of the current 64 positions that ran, kept in a register and
  // added to the pending set before anything reads it, and on a panic.
  std::uint64_t ran = 0;
  std::size_t ran_block = 0;
  const auto note_ran = [&] {
    systems_pending_apply_.insert_bits(ran_block, ran);
    ran = 0;
  };
  const std::size_t count = steps_.size();
  try {
    for (std::size_t block_start = 0; block_start < count; block_start += 64) {
      note_ran();
      ran_block = block_start / 64;
      const std::size_t block_end = count - block_start < 64 ? count : block_start + 64;
      for (std::size_t i = block_start; i < block_end; ++i) {
        const Step step = steps_[i];
        if (step.kind != StepKind::Plain) [[unlikely]] {
          // Only a set's "no" marks systems done ahead of their turn, and
          // the systems of such sets are conditioned: a plain system always
          // runs.
          if (step.kind == StepKind::Conditioned || step.kind == StepKind::ConditionedSyncPoint) {
            if (!should_run(schedule, i, world, error_handler, sets_evaluated_, systems_done_)) continue;
          }
          if (step.kind == StepKind::SyncPoint || step.kind == StepKind::ConditionedSyncPoint) {
            note_ran();
            apply_deferred(world);
            continue;
          }
        }
        run_system(*step.system, world, error_handler);
        ran |= std::uint64_t{1} << (i - block_start);
      }
    }
  } catch (...) {
    note_ran();
    throw;
  }
  note_ran();
  if (apply_final_deferred_) apply_deferred(world);
}

// Applies the queued work of the pending systems in schedule order. Systems
// without deferred buffers have nothing queued and are passed over; their
// bits clear with the rest.
void SingleThreadedExecutor::apply_deferred(World& world) {
  const std::vector<std::uint64_t>& pending = systems_pending_apply_.blocks();
  const std::vector<std::uint64_t>& deferred = with_deferred_.blocks();
  for (std::size_t b = 0; b < pending.size(); ++b) {
    std::uint64_t block = pending[b] & (b < deferred.size() ? deferred[b] : 0);
    while (block != 0) {
      const std::size_t i = b * 64 + static_cast<std::size_t>(std::countr_zero(block));
      steps_[i].system->apply_deferred(world);
      block &= block - 1;
    }
  }
  systems_pending_apply_.clear();
}

void SimpleExecutor::init(const SystemSchedule& schedule) {
  sets_evaluated_ = FixedBitSet(schedule.set_ids.size());
  systems_done_ = FixedBitSet(schedule.system_ids.size());
}

void SimpleExecutor::run(SystemSchedule& schedule, World& world, const FixedBitSet*, ErrorHandler error_handler) {
  RunBitsGuard guard{sets_evaluated_, systems_done_};
  for (std::size_t i = 0; i < schedule.systems.size(); ++i) {
    if (!should_run(schedule, i, world, error_handler, sets_evaluated_, systems_done_)) continue;
    System<>& system = *schedule.systems[i].system;
    if (is_apply_deferred(system)) continue;
    run_reporting(system, error_handler, [&] { return short_backtrace::run(system, world); });
  }
}

}  // namespace kelvra_ecs
