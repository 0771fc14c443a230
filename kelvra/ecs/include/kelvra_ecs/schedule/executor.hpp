#pragma once

#include "kelvra_ecs/error.hpp"
#include "kelvra_ecs/schedule/node_id.hpp"
#include "kelvra_ecs/schedule/schedule_node.hpp"
#include "kelvra_ecs/system/system.hpp"

#include <platform/base/bit_set.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The executable form of a built schedule and the executors that run it.
namespace kelvra_ecs {

class World;
class UnsafeWorldCell;

enum class ExecutorKind : std::uint8_t { SingleThreaded = 0, Simple = 1, MultiThreaded = 2 };

// A built schedule. Per-system lists are indexed by the system's position in
// `system_ids` (the execution order of the single-threaded executors);
// per-set lists by the position in `set_ids`, which holds only the sets that
// carry run conditions.
struct SystemSchedule {
  std::vector<SystemKey> system_ids;
  std::vector<SystemWithAccess> systems;
  std::vector<std::vector<ConditionWithAccess>> system_conditions;
  // Per system: how many systems it is directly ordered after.
  std::vector<std::size_t> system_dependencies;
  // Per system: the positions of the systems directly ordered after it.
  std::vector<std::vector<std::size_t>> system_dependents;
  // Per system: bits over set positions, the condition-bearing sets holding it.
  std::vector<platform::base::FixedBitSet> sets_with_conditions_of_systems;
  std::vector<SystemSetKey> set_ids;
  std::vector<std::vector<ConditionWithAccess>> set_conditions;
  // Per set: bits over system positions, the systems inside it.
  std::vector<platform::base::FixedBitSet> systems_in_sets_with_conditions;
};

// Runs a built schedule on a world.
class SystemExecutor {
 public:
  virtual ~SystemExecutor() = default;
  [[nodiscard]] virtual ExecutorKind kind() const noexcept = 0;
  // Sizes the executor for `schedule`; called again after every rebuild.
  virtual void init(const SystemSchedule& schedule) = 0;
  // Runs every system once. `skip` (systems to leave out) may be null.
  virtual void run(SystemSchedule& schedule, World& world, const platform::base::FixedBitSet* skip,
                   ErrorHandler error_handler) = 0;
  // Whether work still queued by the systems at the end of a run is applied.
  virtual void set_apply_final_deferred(bool value) = 0;
};

[[nodiscard]] std::unique_ptr<SystemExecutor> make_executor(ExecutorKind kind);

// Runs systems in schedule order on the calling thread, applying their
// queued work at ApplyDeferred markers and at the end of the run.
class SingleThreadedExecutor final : public SystemExecutor {
 public:
  [[nodiscard]] ExecutorKind kind() const noexcept override { return ExecutorKind::SingleThreaded; }
  void init(const SystemSchedule& schedule) override;
  void run(SystemSchedule& schedule, World& world, const platform::base::FixedBitSet* skip,
           ErrorHandler error_handler) override;
  void set_apply_final_deferred(bool value) override { apply_final_deferred_ = value; }

  // Systems that ran and whose queued work is not applied yet.
  [[nodiscard]] const platform::base::FixedBitSet& systems_pending_apply() const noexcept {
    return systems_pending_apply_;
  }

 private:
  // What a run does at one position, found once at init: run the system, or
  // apply pending work at an ApplyDeferred marker; either after evaluating
  // run conditions of the system or of its sets.
  enum class StepKind : std::uint8_t { Plain, Conditioned, SyncPoint, ConditionedSyncPoint };
  struct Step {
    System<>* system;
    StepKind kind;
  };

  static void run_system(System<>& system, World& world, ErrorHandler error_handler);
  void apply_deferred(World& world);

  platform::base::FixedBitSet sets_evaluated_;
  platform::base::FixedBitSet systems_done_;
  platform::base::FixedBitSet systems_pending_apply_;
  std::vector<Step> steps_;
  // The systems with deferred buffers: only they have work to apply.
  platform::base::FixedBitSet with_deferred_;
  bool apply_final_deferred_ = true;
};

// Runs systems in schedule order on the calling thread, applying each
// system's queued work right after it.
class SimpleExecutor final : public SystemExecutor {
 public:
  [[nodiscard]] ExecutorKind kind() const noexcept override { return ExecutorKind::Simple; }
  void init(const SystemSchedule& schedule) override;
  void run(SystemSchedule& schedule, World& world, const platform::base::FixedBitSet* skip,
           ErrorHandler error_handler) override;
  // There is never pending work at the end of a run.
  void set_apply_final_deferred(bool) override {}

 private:
  platform::base::FixedBitSet sets_evaluated_;
  platform::base::FixedBitSet systems_done_;
};

// The call boundaries of systems and conditions. Each is a separate routine
// that is never inlined, so a printed backtrace can be cut at the system.
namespace short_backtrace {
SystemResult<void> run(System<>& system, World& world);
SystemResult<void> run_unsafe(System<>& system, UnsafeWorldCell world);
SystemResult<void> run_without_applying_deferred(System<>& system, World& world);
SystemResult<bool> readonly_run(ReadOnlySystem<bool>& condition, World& world);
SystemResult<bool> readonly_run_unsafe(ReadOnlySystem<bool>& condition, UnsafeWorldCell world);
}  // namespace short_backtrace

namespace executor_detail {
// Writes "Encountered a panic in system `{name}`!" and a line break to
// standard error.
void report_system_panic(const SystemBase& system);
// Hands a failed run to the error handler with the system as its origin; a
// success or a skip reports nothing.
void report_system_result(SystemResult<void> result, const SystemBase& system, ErrorHandler error_handler);
}  // namespace executor_detail

}  // namespace kelvra_ecs
