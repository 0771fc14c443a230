#pragma once

// The render sub-app: its labels (the sub-app itself, its three schedules and the phases of its
// `Render` schedule), its creation, and the extraction step that lends it the main world.

#include <string_view>

#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>

namespace kelvra_app {
class App;
}
namespace kelvra_ecs {
class Schedule;
class World;
}  // namespace kelvra_ecs

namespace kelvra_render {

// The render sub-app, with its own world: the render world.
struct RenderApp : kelvra_ecs::AppLabelBase<RenderApp> {
  static constexpr std::string_view NAME = "RenderApp";
};

// Runs on the render world while the main world is lent to it as `MainWorld`.
struct ExtractSchedule : kelvra_ecs::ScheduleLabelBase<ExtractSchedule> {
  static constexpr std::string_view NAME = "ExtractSchedule";
};

// The render sub-app's update schedule, run once per render frame.
struct Render : kelvra_ecs::ScheduleLabelBase<Render> {
  static constexpr std::string_view NAME = "Render";

  // A new `Render` schedule with the phases of `RenderSystems` ordered and no systems.
  [[nodiscard]] static kelvra_ecs::Schedule base_schedule();
};

// Runs once on the render world, at the first extraction step.
struct RenderStartup : kelvra_ecs::ScheduleLabelBase<RenderStartup> {
  static constexpr std::string_view NAME = "RenderStartup";
};

// The phases of the `Render` schedule, in the order they run.
struct RenderSystems : kelvra_ecs::SystemSetEnumBase<RenderSystems> {
  enum Variant {
    ExtractCommands,
    PrepareAssets,
    PrepareMeshes,
    ManageViews,
    Queue,
    QueueMeshes,
    QueueSweep,
    PhaseSort,
    Prepare,
    PrepareResources,
    PrepareResourcesCollectPhaseBuffers,
    PrepareResourcesFlush,
    PrepareBindGroups,
    Render,
    Cleanup,
    PostCleanup,
  };
  static constexpr std::string_view NAMES[] = {"ExtractCommands",
                                               "PrepareAssets",
                                               "PrepareMeshes",
                                               "ManageViews",
                                               "Queue",
                                               "QueueMeshes",
                                               "QueueSweep",
                                               "PhaseSort",
                                               "Prepare",
                                               "PrepareResources",
                                               "PrepareResourcesCollectPhaseBuffers",
                                               "PrepareResourcesFlush",
                                               "PrepareBindGroups",
                                               "Render",
                                               "Cleanup",
                                               "PostCleanup"};
  using EnumLabelBase::EnumLabelBase;
};

// Creates the render sub-app and stores it under `RenderApp`: its world with the render graph and a
// second handle to the main world's asset server, the `ExtractSchedule` (which applies no deferred
// work: its commands wait for `apply_extract_commands`) and `Render` schedules, the render-time
// channel, and the extract function, which runs `RenderStartup` once, pairs entities and then
// extracts. A main world without an `AssetServer` stops the program.
void initialize_render_app(kelvra_app::App& app);

// The extraction step proper: lends `main_world` to `render_world` as `MainWorld`, runs
// `ExtractSchedule` on the render world and takes the main world back.
void extract(kelvra_ecs::World& main_world, kelvra_ecs::World& render_world);

// The first system of `Render`: applies the commands that `ExtractSchedule`'s systems queued, in
// that schedule's system order.
void apply_extract_commands(kelvra_ecs::World& render_world);

}  // namespace kelvra_render
