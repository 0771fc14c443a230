#pragma once

// The labels of the render sub-app: the sub-app itself, its three schedules and the phases of its
// `Render` schedule.

#include <string_view>

#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>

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

}  // namespace kelvra_render
