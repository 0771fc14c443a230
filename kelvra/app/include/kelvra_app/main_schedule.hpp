#pragma once

#include "kelvra_app/plugin.hpp"

#include <kelvra_ecs/label/intern.hpp>
#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <string_view>
#include <vector>

// The schedules of the main sub-app. Main runs, through one exclusive system,
// the start-up schedules once and then the frame schedules every frame, in
// the orders kept by MainScheduleOrder; RunFixedMainLoop is where the time
// plugin runs FixedMain as often as fixed steps are due, and FixedMain runs
// the fixed-step schedules in the order of FixedMainScheduleOrder.
namespace kelvra_app {

// The main sub-app's update schedule.
struct Main : kelvra_ecs::ScheduleLabelBase<Main> {
  static constexpr std::string_view NAME = "Main";
  // Runs the start-up schedules on the first run, then the frame schedules.
  static void run_main(kelvra_ecs::World& world, kelvra_ecs::Local<bool> ran);
};

struct PreStartup : kelvra_ecs::ScheduleLabelBase<PreStartup> {
  static constexpr std::string_view NAME = "PreStartup";
};
struct Startup : kelvra_ecs::ScheduleLabelBase<Startup> {
  static constexpr std::string_view NAME = "Startup";
};
struct PostStartup : kelvra_ecs::ScheduleLabelBase<PostStartup> {
  static constexpr std::string_view NAME = "PostStartup";
};
struct First : kelvra_ecs::ScheduleLabelBase<First> {
  static constexpr std::string_view NAME = "First";
};
struct PreUpdate : kelvra_ecs::ScheduleLabelBase<PreUpdate> {
  static constexpr std::string_view NAME = "PreUpdate";
};
struct RunFixedMainLoop : kelvra_ecs::ScheduleLabelBase<RunFixedMainLoop> {
  static constexpr std::string_view NAME = "RunFixedMainLoop";
};
struct Update : kelvra_ecs::ScheduleLabelBase<Update> {
  static constexpr std::string_view NAME = "Update";
};
struct SpawnScene : kelvra_ecs::ScheduleLabelBase<SpawnScene> {
  static constexpr std::string_view NAME = "SpawnScene";
};
struct PostUpdate : kelvra_ecs::ScheduleLabelBase<PostUpdate> {
  static constexpr std::string_view NAME = "PostUpdate";
};
struct Last : kelvra_ecs::ScheduleLabelBase<Last> {
  static constexpr std::string_view NAME = "Last";
};

// Run zero or more times per frame by the fixed-step runner.
struct FixedMain : kelvra_ecs::ScheduleLabelBase<FixedMain> {
  static constexpr std::string_view NAME = "FixedMain";
  // Runs the fixed-step schedules once each.
  static void run_fixed_main(kelvra_ecs::World& world);
};

struct FixedFirst : kelvra_ecs::ScheduleLabelBase<FixedFirst> {
  static constexpr std::string_view NAME = "FixedFirst";
};
struct FixedPreUpdate : kelvra_ecs::ScheduleLabelBase<FixedPreUpdate> {
  static constexpr std::string_view NAME = "FixedPreUpdate";
};
struct FixedUpdate : kelvra_ecs::ScheduleLabelBase<FixedUpdate> {
  static constexpr std::string_view NAME = "FixedUpdate";
};
struct FixedPostUpdate : kelvra_ecs::ScheduleLabelBase<FixedPostUpdate> {
  static constexpr std::string_view NAME = "FixedPostUpdate";
};
struct FixedLast : kelvra_ecs::ScheduleLabelBase<FixedLast> {
  static constexpr std::string_view NAME = "FixedLast";
};

// The sets of RunFixedMainLoop, chained in this order: work before every
// fixed step of the frame, the fixed-step runner, work after them.
struct RunFixedMainLoopSystems : kelvra_ecs::SystemSetEnumBase<RunFixedMainLoopSystems> {
  enum Variant { BeforeFixedMainLoop, FixedMainLoop, AfterFixedMainLoop };
  static constexpr std::string_view NAMES[] = {"BeforeFixedMainLoop", "FixedMainLoop", "AfterFixedMainLoop"};
  using EnumLabelBase::EnumLabelBase;
};

// Orders the systems of the animation subsystem.
struct AnimationSystems : kelvra_ecs::SystemSetBase<AnimationSystems> {
  static constexpr std::string_view NAME = "AnimationSystems";
};

// Resource: the schedules Main runs, in order: `startup_labels` once, at the
// start of the first frame, then `labels` every frame.
struct MainScheduleOrder {
  MainScheduleOrder();

  std::vector<kelvra_ecs::Interned<kelvra_ecs::ScheduleLabel>> labels;
  std::vector<kelvra_ecs::Interned<kelvra_ecs::ScheduleLabel>> startup_labels;
};

// Resource: the schedules FixedMain runs, in order.
struct FixedMainScheduleOrder {
  FixedMainScheduleOrder();

  std::vector<kelvra_ecs::Interned<kelvra_ecs::ScheduleLabel>> labels;
};

namespace main_schedule {
// Sets up Main, FixedMain and RunFixedMainLoop (all single-threaded), the
// two order resources and the two runner systems.
struct MainSchedulePlugin final : PluginBase<MainSchedulePlugin> {
  void build(App& app) override;
};
}  // namespace main_schedule
using main_schedule::MainSchedulePlugin;

}  // namespace kelvra_app
