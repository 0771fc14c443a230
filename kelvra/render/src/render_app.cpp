/*
 * Builds the render sub-app and moves data into it from the main world each step. The extract
 * function pairs entities and runs ExtractSchedule while the main world is reachable through the
 * MainWorld resource. Commands queued by that schedule stay pending until apply_extract_commands
 * runs them inside the Render schedule, when the main world is no longer needed.
 */
#include "kelvra_render/render_app.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_time/time_channel.hpp>
#include <platform/base/panic.hpp>

#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/renderer/render_system.hpp"
#include "kelvra_render/sync_world.hpp"

namespace kelvra_render {

namespace {

// The extract function of the render sub-app: `RenderStartup` at the first step only, then entity
// pairing, then extraction.
class RenderExtract {
 public:
  void operator()(kelvra_ecs::World& main_world, kelvra_ecs::World& render_world) {
    if (startup_pending_) {
      render_world.run_schedule(RenderStartup{});
      // Cleared only after the schedule returns, so a startup that panics stays pending.
      startup_pending_ = false;
    }
    // Pairing comes first, so extraction systems work with entity pairs that are up to date for
    // this step.
    sync_world::entity_sync_system(main_world, render_world);
    extract(main_world, render_world);
  }

 private:
  bool startup_pending_ = true;
};

}  // namespace

// The ordering constraints add up across the calls, so the sets can be chained in separate groups.
kelvra_ecs::Schedule Render::base_schedule() {
  using kelvra_ecs::group;
  using S = RenderSystems;
  kelvra_ecs::Schedule schedule(Render{});
  schedule.configure_sets(group(S(S::ExtractCommands), S(S::PrepareMeshes), S(S::ManageViews), S(S::Queue),
                                S(S::PhaseSort), S(S::Prepare), S(S::Render), S(S::Cleanup),
                                S(S::PostCleanup))
                              .chain());
  // Places PrepareAssets between ExtractCommands and PrepareMeshes. With the first chain, the
  // order becomes ExtractCommands, PrepareAssets, PrepareMeshes, ManageViews and so on.
  schedule.configure_sets(
      group(S(S::ExtractCommands), S(S::PrepareAssets), S(S::PrepareMeshes), S(S::Prepare)).chain());
  schedule.configure_sets(group(S(S::QueueMeshes), S(S::QueueSweep)).chain().in_set(S(S::Queue)));
  schedule.configure_sets(group(S(S::PrepareResources), S(S::PrepareResourcesCollectPhaseBuffers),
                                S(S::PrepareResourcesFlush), S(S::PrepareBindGroups))
                              .chain()
                              .in_set(S(S::Prepare)));
  return schedule;
}

void initialize_render_app(kelvra_app::App& app) {
  kelvra_ecs::World& main_world = app.world();

  kelvra_app::SubApp render_app;
  render_app.set_update_schedule(Render{});

  kelvra_ecs::Schedule extract_schedule(ExtractSchedule{});
  kelvra_ecs::ScheduleBuildSettings settings;
  // Together with the disabled final apply below, this leaves the commands of extraction systems
  // queued when the schedule ends. One extraction system therefore cannot rely on seeing entities
  // another has spawned by command in the same run.
  settings.auto_insert_apply_deferred = false;
  extract_schedule.set_build_settings(settings);
  extract_schedule.set_apply_final_deferred(false);
  render_app.add_schedule(std::move(extract_schedule));
  render_app.add_schedule(Render::base_schedule());

  kelvra_ecs::World& render_world = render_app.world();
  render_world.init_resource<render_graph::RenderGraph>();
  // Copied from the main world's server, which must be inserted before this function runs.
  render_world.insert_resource(kelvra_asset::AssetServer(main_world.resource<kelvra_asset::AssetServer>()));

  render_app.add_systems(ExtractSchedule{}, kelvra_ecs::into_system<render_resource::extract_shaders>());
  // The pipeline queue is processed before render_system within the Render set, so pipelines
  // finished there can be used in the same frame. Temporary entities are despawned only in
  // PostCleanup, the last set of the chain.
  render_app.add_systems(
      Render{},
      kelvra_ecs::group(
          kelvra_ecs::into_configs(kelvra_ecs::into_system<apply_extract_commands>())
              .in_set(RenderSystems(RenderSystems::ExtractCommands)),
          kelvra_ecs::group(kelvra_ecs::into_system<render_resource::process_pipeline_queue_system>(),
                            kelvra_ecs::into_system<renderer::render_system>())
              .chain()
              .in_set(RenderSystems(RenderSystems::Render)),
          kelvra_ecs::into_configs(kelvra_ecs::into_system<sync_world::despawn_temporary_render_entities>())
              .in_set(RenderSystems(RenderSystems::PostCleanup))));

  render_app.set_extract(RenderExtract{});

  // The two ends of one channel are split between the worlds: the render world sends times and the
  // main world receives them.
  auto [sender, receiver] = kelvra_time::create_time_channels();
  render_world.insert_resource(std::move(sender));
  main_world.insert_resource(std::move(receiver));

  // render_world refers into render_app, so everything that uses it has to come before this move.
  app.insert_sub_app(RenderApp{}, std::move(render_app));
}

void extract(kelvra_ecs::World& main_world, kelvra_ecs::World& render_world) {
  render_world.insert_resource(MainWorld(main_world));
  render_world.run_schedule(ExtractSchedule{});
  // Removing the resource ends the render world's access to the main world once extraction is
  // over. Finding it already gone is treated as a broken invariant and panics.
  if (!render_world.remove_resource<MainWorld>())
    platform::base::panic("the render world's `MainWorld` was removed while `ExtractSchedule` ran");
}

// Applies what the extraction systems queued. The resource scope takes Schedules out of the world
// for the duration, so the schedule and the world can both be changed at once.
void apply_extract_commands(kelvra_ecs::World& render_world) {
  render_world.resource_scope<kelvra_ecs::Schedules>(
      [](kelvra_ecs::World& world, kelvra_ecs::Mut<kelvra_ecs::Schedules> schedules) {
        kelvra_ecs::Schedule* schedule = schedules->get(ExtractSchedule{}.intern());
        if (schedule == nullptr) platform::base::panic("`apply_extract_commands` found no `ExtractSchedule`");
        schedule->apply_deferred(world);
      });
}

}  // namespace kelvra_render
