/*
 * Builds schedules from a graph of systems, runs them and keeps them in a map by label. Systems
 * and their conditions move between two owners: the graph holds them during a build, and
 * executable_ holds them once it succeeds. Schedule::run calls initialize, which rebuilds only if
 * the graph is marked changed and readies the executor if the plan or the executor is new, then
 * hands executable_ to the executor. Schedules owns its entries through unique_ptr, so a schedule
 * can be taken out and put back without the object itself moving.
 */
#include "kelvra_ecs/schedule/schedule.hpp"

#include "kelvra_ecs/schedule/auto_insert_apply_deferred.hpp"
#include "kelvra_ecs/system/exclusive_system.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

namespace kelvra_ecs {

std::string TryRunScheduleError::to_string() const {
  return fmt::format("The schedule with the label {} was not found.", label);
}

namespace schedule_detail {
void panic_schedule_not_found(const TryRunScheduleError& error) { platform::base::panic(error.to_string()); }
void warn_schedule_overwritten(Interned<ScheduleLabel> label) {
  platform::log::warn("kelvra_ecs::world",
                      "Schedule `{}` was inserted during a call to `World::schedule_scope`: its value has been overwritten",
                      label);
}
}  // namespace schedule_detail

// ---- Schedule ----------------------------------------------------------------

Schedule::Schedule(Interned<ScheduleLabel> label) : label_(label), executor_(make_executor(ExecutorKind::MultiThreaded)) {
  // Going through the setter, not a plain assignment, also registers the pass that the default
  // settings may ask for.
  set_build_settings(ScheduleBuildSettings{});
}

Schedule::Schedule(Schedule&&) noexcept = default;
Schedule& Schedule::operator=(Schedule&&) noexcept = default;
Schedule::~Schedule() = default;

// Asking for the kind already in use keeps the current executor and its initialized state.
Schedule& Schedule::set_executor_kind(ExecutorKind kind) {
  if (executor_->kind() != kind) {
    executor_ = make_executor(kind);
    // The new executor has not seen executable_ yet. Clearing the flag makes the next initialize
    // call init on it, without rebuilding an unchanged graph.
    executor_initialized_ = false;
  }
  return *this;
}

// Keeps the graph's pass list in step with the flag: the pass is present when the flag is true and
// removed when it is false. Repeated calls with true do not add a second pass.
Schedule& Schedule::set_build_settings(ScheduleBuildSettings settings) {
  if (settings.auto_insert_apply_deferred) {
    graph_.add_pass_if_absent(std::make_unique<AutoInsertApplyDeferredPass>());
  } else {
    graph_.remove_pass<AutoInsertApplyDeferredPass>();
  }
  graph_.settings = settings;
  return *this;
}

Schedule& Schedule::set_apply_final_deferred(bool apply_final_deferred) {
  executor_->set_apply_final_deferred(apply_final_deferred);
  return *this;
}

// Walks the built systems in executable_ order; before the first successful build there are none
// and nothing happens.
void Schedule::apply_deferred(World& world) {
  for (SystemWithAccess& entry : executable_.systems) entry.system->apply_deferred(world);
}

// Covers the three places where the built plan keeps ticks: systems, conditions of single systems
// and conditions of sets. ApplyDeferred systems are passed over, but their conditions are not.
void Schedule::check_change_ticks(Tick change_tick) {
  for (SystemWithAccess& entry : executable_.systems) {
    if (!is_apply_deferred(*entry.system)) entry.system->check_change_tick(change_tick);
  }
  for (auto& conditions : executable_.system_conditions) {
    for (ConditionWithAccess& entry : conditions) entry.condition->check_change_tick(change_tick);
  }
  for (auto& conditions : executable_.set_conditions) {
    for (ConditionWithAccess& entry : conditions) entry.condition->check_change_tick(change_tick);
  }
}

// Brings executable_ and the executor up to date with the graph. On an error the graph stays
// marked changed, so the next call tries the build again.
platform::base::Expected<void, ScheduleBuildError> Schedule::initialize(World& world) {
  if (graph_.changed) {
    graph_.initialize(world);
    // Taken by value, so the set does not depend on the resource staying in place while the build
    // works on the world.
    const platform::base::IndexSet<ComponentId> ignored = world.get_resource_or_init<Schedules>().ignored_ambiguities;
    // Leaves before anything has moved, so executable_ still holds the previous plan.
    if (!graph_.systems.is_initialized() || !graph_.system_sets.is_initialized()) {
      return platform::base::Unexpected<ScheduleBuildError>(ScheduleBuildError{ScheduleBuildError::NotInitialized{}});
    }

    // The graph takes its systems and conditions back for the build. A build
    // that failed part-way left fewer systems than ids: only those held go
    // back. The merged set conditions get their room first, so that moving
    // them back cannot fail half-way.
    for (std::size_t i = 0; i < executable_.set_conditions.size(); ++i) {
      std::vector<ConditionWithAccess>& built = executable_.set_conditions[i];
      built.reserve(built.size() + graph_.system_sets.conditions(executable_.set_ids[i]).size());
    }
    for (std::size_t i = 0; i < executable_.systems.size(); ++i) {
      const SystemKey key = executable_.system_ids[i];
      std::optional<SystemWithAccess>* slot = graph_.systems.node(key);
      if (slot == nullptr) {
        platform::base::panic(fmt::format("System with key {} does not exist in the schedule", key.debug_string()));
      }
      slot->emplace(std::move(executable_.systems[i]));
      // Replaces the graph's list for this system, whereas set conditions below are merged with
      // what the graph has gathered.
      graph_.systems.conditions(key) = std::move(executable_.system_conditions[i]);
    }
    for (std::size_t i = 0; i < executable_.set_conditions.size(); ++i) {
      // Conditions configured since the last build wait in the graph's list;
      // the built ones go back in front of them.
      std::vector<ConditionWithAccess>& list = graph_.system_sets.conditions(executable_.set_ids[i]);
      std::vector<ConditionWithAccess>& built = executable_.set_conditions[i];
      // With built = {A, B} and list = {C}, the result is {A, B, C}. The room for three was
      // reserved above, so this insert does not reallocate.
      built.insert(built.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
      list = std::move(built);
    }
    // What is left here is moved-from. Emptying it means that, if the build fails, the next call
    // finds nothing to hand back and the graph keeps the real systems.
    executable_ = SystemSchedule{};

    ScheduleGraph::BuildResult built = graph_.build_schedule(world, ignored);
    if (!built) return platform::base::Unexpected<ScheduleBuildError>(std::move(built.error()));
    auto& [schedule, warnings] = *built;
    executable_ = std::move(schedule);

    // The messages are made while the graph still holds the systems, and before warnings is moved
    // into warnings_.
    if (platform::log::enabled(platform::log::Level::Warn, "kelvra_ecs::schedule::schedule")) {
      for (const ScheduleBuildWarning& warning : warnings) {
        platform::log::warn("kelvra_ecs::schedule::schedule", "{} schedule built successfully, however: {}", label_,
                            graph_.to_string(warning, world));
      }
    }

    // Room first: the systems leave the graph only where they cannot be lost.
    executable_.systems.reserve(executable_.system_ids.size());
    executable_.system_conditions.reserve(executable_.system_ids.size());
    executable_.set_conditions.reserve(executable_.set_ids.size());
    for (SystemKey key : executable_.system_ids) {
      std::optional<SystemWithAccess>* slot = graph_.systems.node(key);
      if (slot == nullptr || !slot->has_value()) {
        platform::base::panic(fmt::format("System with key {} does not exist in the schedule", key.debug_string()));
      }
      executable_.systems.push_back(std::move(**slot));
      // Moving out of an optional leaves it engaged. The reset marks the slot empty, so a key that
      // came up twice would panic at the check above instead of yielding a hollow system.
      slot->reset();
      executable_.system_conditions.push_back(std::move(graph_.systems.conditions(key)));
      graph_.systems.conditions(key).clear();
    }
    for (SystemSetKey key : executable_.set_ids) {
      executable_.set_conditions.push_back(std::move(graph_.system_sets.conditions(key)));
      // A moved-from vector has unspecified contents. It must be empty here, because whatever is
      // in it at the next build is appended to the built conditions.
      graph_.system_sets.conditions(key).clear();
    }

    warnings_ = std::move(warnings);
    // Cleared only after every system and condition has reached executable_.
    graph_.changed = false;
    executor_initialized_ = false;
  }
  // Also reached with an unchanged graph, when only the executor was swapped.
  if (!executor_initialized_) {
    executor_->init(executable_);
    executor_initialized_ = true;
  }
  return {};
}

// A failed build panics here; callers that want the error as a value use initialize.
void Schedule::run(World& world) {
  world.check_change_ticks();
  if (auto initialized = initialize(world); !initialized) {
    platform::base::panic(fmt::format("Error when initializing schedule {}: {}", label_,
                                      graph_.to_string(initialized.error(), world)));
  }
  // Looked up on every run, so a handler replaced between runs takes effect; without the resource
  // the default one is used.
  const DefaultErrorHandler* handler = world.get_resource<DefaultErrorHandler>();
  executor_->run(executable_, world, nullptr, handler != nullptr ? handler->handler : default_error_handler());
}

// ---- Schedules -----------------------------------------------------------------

Schedules::Schedules() = default;
Schedules::~Schedules() = default;
Schedules::Schedules(Schedules&&) noexcept = default;
Schedules& Schedules::operator=(Schedules&&) noexcept = default;

// Returns the schedule that had the same label, or nullopt. As take has already emptied the slot,
// put_back cannot find a duplicate and its result is ignored.
std::optional<Schedule> Schedules::insert(Schedule schedule) {
  std::unique_ptr<Schedule> previous = take(schedule.label());
  (void)put_back(std::make_unique<Schedule>(std::move(schedule)));
  if (!previous) return std::nullopt;
  return std::optional<Schedule>(std::move(*previous));
}

std::optional<Schedule> Schedules::remove(Interned<ScheduleLabel> label) {
  std::unique_ptr<Schedule> taken = take(label);
  if (!taken) return std::nullopt;
  return std::optional<Schedule>(std::move(*taken));
}

// Moves the pointer out and erases the entry, so until put_back the label counts as absent for
// contains and get. Returns null for an unknown label.
std::unique_ptr<Schedule> Schedules::take(Interned<ScheduleLabel> label) {
  auto it = schedules_.find(label);
  if (it == schedules_.end()) return nullptr;
  std::unique_ptr<Schedule> out = std::move(it->second);
  schedules_.erase(it);
  return out;
}

// Needs a non-null schedule. Returns true if another schedule was stored under the label in the
// meantime; that one is destroyed and replaced.
bool Schedules::put_back(std::unique_ptr<Schedule> schedule) {
  // Read before the move below, after which schedule no longer points to anything.
  const Interned<ScheduleLabel> label = schedule->label();
  auto it = schedules_.find(label);
  if (it == schedules_.end()) {
    schedules_.emplace(label, std::move(schedule));
    return false;
  }
  it->second = std::move(schedule);
  return true;
}

bool Schedules::contains(Interned<ScheduleLabel> label) const noexcept { return schedules_.contains(label); }

// The pointer is borrowed: the map keeps ownership, and removing or replacing the entry ends its
// use.
Schedule* Schedules::get(Interned<ScheduleLabel> label) noexcept {
  auto it = schedules_.find(label);
  return it == schedules_.end() ? nullptr : it->second.get();
}

const Schedule* Schedules::get(Interned<ScheduleLabel> label) const noexcept {
  auto it = schedules_.find(label);
  return it == schedules_.end() ? nullptr : it->second.get();
}

// Creates the schedule on first use, under the same label as its key, so that put_back finds the
// same slot again.
Schedule& Schedules::entry(Interned<ScheduleLabel> label) {
  auto it = schedules_.find(label);
  if (it == schedules_.end()) it = schedules_.emplace(label, std::make_unique<Schedule>(label)).first;
  return *it->second;
}

void Schedules::check_change_ticks(Tick change_tick) {
  for (auto& [label, schedule] : schedules_) schedule->check_change_ticks(change_tick);
}

// ---- World -----------------------------------------------------------------------

void check_schedules_change_ticks(World& world, Tick change_tick) {
  // Without a Schedules resource there is nothing to check, and none is created, unlike in
  // Schedule::initialize.
  if (Schedules* schedules = world.get_resource_mut<Schedules>()) schedules->check_change_ticks(change_tick);
}

void World::run_schedule(Interned<ScheduleLabel> label) {
  schedule_scope(label, [](World& world, Schedule& schedule) { schedule.run(world); });
}

// The Expected covers only finding the schedule. A build error inside run still panics.
platform::base::Expected<void, TryRunScheduleError> World::try_run_schedule(Interned<ScheduleLabel> label) {
  return try_schedule_scope(label, [](World& world, Schedule& schedule) { schedule.run(world); });
}

}  // namespace kelvra_ecs
