#pragma once

#include "kelvra_ecs/schedule/executor.hpp"
#include "kelvra_ecs/label/intern.hpp"
#include "kelvra_ecs/label/label.hpp"
#include "kelvra_ecs/schedule/schedule_config.hpp"
#include "kelvra_ecs/schedule/schedule_error.hpp"
#include "kelvra_ecs/schedule/schedule_graph.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/index_map.hpp>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {

// A labelled collection of systems and sets with their ordering and run
// conditions: an editable graph, compiled on demand into a SystemSchedule
// that one of the executors runs.
class Schedule {
 public:
  explicit Schedule(const ScheduleLabel& label) : Schedule(label.intern()) {}
  explicit Schedule(Interned<ScheduleLabel> label);
  Schedule(Schedule&&) noexcept;
  Schedule& operator=(Schedule&&) noexcept;
  ~Schedule();

  [[nodiscard]] Interned<ScheduleLabel> label() const noexcept { return label_; }

  template <class C>
  Schedule& add_systems(C&& configs) {
    graph_.process_configs(SystemConfigs(into_configs(std::forward<C>(configs))), false);
    return *this;
  }
  template <class C>
  Schedule& configure_sets(C&& configs) {
    graph_.process_configs(SystemSetConfigs(into_configs(std::forward<C>(configs))), false);
    return *this;
  }

  // Replaces the executor when its kind differs; the new one is initialised
  // at the next run.
  Schedule& set_executor_kind(ExecutorKind kind);
  [[nodiscard]] ExecutorKind get_executor_kind() const noexcept { return executor_->kind(); }
  // Registers or drops the sync-point pass and stores the settings; takes
  // effect at the next rebuild.
  Schedule& set_build_settings(ScheduleBuildSettings settings);
  [[nodiscard]] const ScheduleBuildSettings& get_build_settings() const noexcept { return graph_.settings; }
  // Whether the executor applies the systems' queued work at the end of a run.
  Schedule& set_apply_final_deferred(bool apply_final_deferred);

  // Applies the queued work of every system of the built schedule.
  void apply_deferred(World& world);
  // Clamps the last-run ticks of every system and condition.
  void check_change_ticks(Tick change_tick);

  // Builds the schedule when its graph changed and initialises the executor.
  platform::base::Expected<void, ScheduleBuildError> initialize(World& world);
  // Runs every system once; a build error aborts.
  void run(World& world);

  [[nodiscard]] ScheduleGraph& graph() noexcept { return graph_; }
  [[nodiscard]] const ScheduleGraph& graph() const noexcept { return graph_; }
  [[nodiscard]] SystemSchedule& executable() noexcept { return executable_; }
  [[nodiscard]] const SystemSchedule& executable() const noexcept { return executable_; }
  [[nodiscard]] SystemExecutor& executor() noexcept { return *executor_; }
  // The warnings of the last successful build.
  [[nodiscard]] const std::vector<ScheduleBuildWarning>& warnings() const noexcept { return warnings_; }

 private:
  Interned<ScheduleLabel> label_;
  ScheduleGraph graph_;
  SystemSchedule executable_;
  std::unique_ptr<SystemExecutor> executor_;
  bool executor_initialized_ = false;
  std::vector<ScheduleBuildWarning> warnings_;
};

// Resource: every schedule of a world by label, and the component ids whose
// conflicts ambiguity detection leaves out.
class Schedules {
 public:
  // Defined in the library, with the table operations they need.
  Schedules();
  ~Schedules();
  Schedules(Schedules&&) noexcept;
  Schedules& operator=(Schedules&&) noexcept;
  Schedules(const Schedules&) = delete;
  Schedules& operator=(const Schedules&) = delete;

  // Stores the schedule under its own label; returns the one it replaced.
  std::optional<Schedule> insert(Schedule schedule);
  // Takes the schedule out; absent when there is none under `label`.
  std::optional<Schedule> remove(Interned<ScheduleLabel> label);
  // As remove and insert, keeping the schedule where it lives: a run takes its schedule out and
  // puts it back every time, and a schedule is too large to move twice per run. `put_back`
  // answers whether it replaced a schedule stored under the label meanwhile.
  [[nodiscard]] std::unique_ptr<Schedule> take(Interned<ScheduleLabel> label);
  [[nodiscard]] bool put_back(std::unique_ptr<Schedule> schedule);
  [[nodiscard]] bool contains(Interned<ScheduleLabel> label) const noexcept;
  [[nodiscard]] Schedule* get(Interned<ScheduleLabel> label) noexcept;
  [[nodiscard]] const Schedule* get(Interned<ScheduleLabel> label) const noexcept;
  // The schedule under `label`, made with the default settings when absent.
  Schedule& entry(Interned<ScheduleLabel> label);

  template <class L, class C>
  Schedules& add_systems(const L& label, C&& configs) {
    entry(intern_label(label)).add_systems(std::forward<C>(configs));
    return *this;
  }
  template <class L, class C>
  Schedules& configure_sets(const L& label, C&& configs) {
    entry(intern_label(label)).configure_sets(std::forward<C>(configs));
    return *this;
  }

  // Ambiguity detection leaves out conflicts on resource R.
  template <class R>
  void allow_ambiguous_resource(World& world) {
    ignored_ambiguities.insert(world.register_resource<R>());
  }

  // Clamps the last-run ticks of every system of every schedule.
  void check_change_ticks(Tick change_tick);

  [[nodiscard]] std::size_t size() const noexcept { return schedules_.size(); }

  platform::base::IndexSet<ComponentId> ignored_ambiguities;

 private:
  [[nodiscard]] static Interned<ScheduleLabel> intern_label(Interned<ScheduleLabel> label) noexcept { return label; }
  [[nodiscard]] static Interned<ScheduleLabel> intern_label(const ScheduleLabel& label) { return label.intern(); }

  platform::base::HashMap<Interned<ScheduleLabel>, std::unique_ptr<Schedule>> schedules_;
};

// ---- the world's schedule operations ----------------------------------------

template <class F>
auto World::try_schedule_scope(Interned<ScheduleLabel> label, F&& f)
    -> platform::base::Expected<std::invoke_result_t<F, World&, Schedule&>, TryRunScheduleError> {
  using R = std::invoke_result_t<F, World&, Schedule&>;
  Schedules* schedules = get_resource_mut<Schedules>();
  std::unique_ptr<Schedule> taken = schedules != nullptr ? schedules->take(label) : nullptr;
  if (!taken) return platform::base::Unexpected<TryRunScheduleError>(TryRunScheduleError{label});
  // Puts the schedule back; one stored under the label meanwhile is
  // replaced, with a warning.
  auto put_back = [&] {
    if (resource_mut<Schedules>().put_back(std::move(taken))) schedule_detail::warn_schedule_overwritten(label);
  };
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(*this, *taken);
      put_back();
      return {};
    } else {
      R result = std::forward<F>(f)(*this, *taken);
      put_back();
      return result;
    }
  } catch (...) {
    // A panic inside the closure must not lose the schedule: later runs
    // would find nothing under its label. Without a Schedules resource left
    // there is nowhere to put it.
    if (taken && contains_resource<Schedules>()) put_back();
    throw;
  }
}

template <class F>
std::invoke_result_t<F, World&, Schedule&> World::schedule_scope(Interned<ScheduleLabel> label, F&& f) {
  auto result = try_schedule_scope(label, std::forward<F>(f));
  if (!result) schedule_detail::panic_schedule_not_found(result.error());
  if constexpr (!std::is_void_v<std::invoke_result_t<F, World&, Schedule&>>) return std::move(*result);
}

template <class T>
void World::allow_ambiguous_component() {
  Schedules schedules = remove_resource<Schedules>().value_or(Schedules{});
  schedules.ignored_ambiguities.insert(register_component<T>());
  insert_resource(std::move(schedules));
}

template <class R>
void World::allow_ambiguous_resource() {
  Schedules schedules = remove_resource<Schedules>().value_or(Schedules{});
  schedules.allow_ambiguous_resource<R>(*this);
  insert_resource(std::move(schedules));
}

}  // namespace kelvra_ecs
