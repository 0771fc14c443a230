/*
 * Drives a frame by letting schedules run other schedules. The system in Main walks a list of
 * labels held in a world resource and runs each schedule named there, after a separate start-up
 * list on its first run; the FixedMain system does the same with a list of its own. The plugin
 * registers the outer schedules, makes sure that the order resources exist and adds the two
 * systems. As the order is data in the world, it can be changed without touching the systems.
 */
#include "kelvra_app/main_schedule.hpp"

#include "kelvra_app/app.hpp"

#include <kelvra_ecs/system/exclusive_system.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>

namespace kelvra_app {
namespace {

using kelvra_ecs::Interned;
using kelvra_ecs::ScheduleLabel;
using kelvra_ecs::World;

// Runs each schedule that the world holds, in order; missing ones are skipped.
void run_present(World& world, const std::vector<Interned<ScheduleLabel>>& labels) {
  for (const Interned<ScheduleLabel> label : labels) (void)world.try_run_schedule(label);
}

}  // namespace

MainScheduleOrder::MainScheduleOrder()
    : labels{First{}.intern(),      PreUpdate{}.intern(),  RunFixedMainLoop{}.intern(), Update{}.intern(),
             SpawnScene{}.intern(), PostUpdate{}.intern(), Last{}.intern()},
      startup_labels{PreStartup{}.intern(), Startup{}.intern(), PostStartup{}.intern()} {}

FixedMainScheduleOrder::FixedMainScheduleOrder()
    : labels{FixedFirst{}.intern(), FixedPreUpdate{}.intern(), FixedUpdate{}.intern(), FixedPostUpdate{}.intern(),
             FixedLast{}.intern()} {}

// The first run does both passes, start-up and then the ordinary one, and later runs do only the
// second. The flag is set after the start-up pass returns, so a pass left by a panic is tried
// again on the next run.
void Main::run_main(World& world, kelvra_ecs::Local<bool> ran) {
  // The order is out of the world while its schedules run, and back in the
  // world between the two passes, also when a schedule panics.
  if (!*ran) {
    world.resource_scope<MainScheduleOrder>(
        [](World& w, MainScheduleOrder& order) { run_present(w, order.startup_labels); });
    *ran = true;
  }
  world.resource_scope<MainScheduleOrder>([](World& w, MainScheduleOrder& order) { run_present(w, order.labels); });
}

void FixedMain::run_fixed_main(World& world) {
  world.resource_scope<FixedMainScheduleOrder>(
      [](World& w, FixedMainScheduleOrder& order) { run_present(w, order.labels); });
}

namespace main_schedule {

void MainSchedulePlugin::build(App& app) {
  using kelvra_ecs::ExecutorKind;
  using kelvra_ecs::Schedule;
  Schedule main(Main{});
  main.set_executor_kind(ExecutorKind::SingleThreaded);
  Schedule fixed_main(FixedMain{});
  fixed_main.set_executor_kind(ExecutorKind::SingleThreaded);
  Schedule fixed_main_loop(RunFixedMainLoop{});
  fixed_main_loop.set_executor_kind(ExecutorKind::SingleThreaded);
  app.add_schedule(std::move(main));
  app.add_schedule(std::move(fixed_main));
  app.add_schedule(std::move(fixed_main_loop));

  World& world = app.world();
  // An order that is already in the world is kept, so a custom one inserted before this plugin
  // builds survives.
  if (!world.contains_resource<MainScheduleOrder>()) world.insert_resource(MainScheduleOrder{});
  if (!world.contains_resource<FixedMainScheduleOrder>()) world.insert_resource(FixedMainScheduleOrder{});

  app.add_systems(Main{}, kelvra_ecs::into_system<&Main::run_main>());
  app.add_systems(FixedMain{}, kelvra_ecs::into_system<&FixedMain::run_fixed_main>());
  using Sets = RunFixedMainLoopSystems;
  // The chain fixes the order of the three sets: before, the fixed loop, after.
  app.configure_sets(RunFixedMainLoop{}, kelvra_ecs::group(Sets(Sets::BeforeFixedMainLoop), Sets(Sets::FixedMainLoop),
                                                           Sets(Sets::AfterFixedMainLoop))
                                             .chain());
}

}  // namespace main_schedule
}  // namespace kelvra_app
