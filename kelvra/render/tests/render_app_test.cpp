/*
 * Tests the render sub-app: its creation, the extraction from the main world, the order of the
 * phases in `Render`, and how shader assets reach the pipeline cache. Systems push lines into a
 * shared log, which the tests compare with the order they expect. A step has two halves, extract
 * and then update, and one test calls them separately to look at the state in between. The last
 * test checks only the text of errors and labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_time/time_channel.hpp>

#include "render_app_support.hpp"

#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_phase/draw_error.hpp"
#include "kelvra_render/sync_world.hpp"
#include "platform/base/panic.hpp"

namespace kelvra_render::render_app_test {

using kelvra_ecs::World;

struct Score {
  int value = 0;
};
struct Spawned {};

// A log that systems on several threads may write.
class Log {
 public:
  void push(std::string entry) {
    const std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  [[nodiscard]] std::vector<std::string> entries() const {
    // Hands out a copy made under the lock, so the caller can index or compare it while systems
    // keep writing.
    const std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// The test app with a `RenderStartup` system that records how many render twins exist when it runs.
kelvra_app::App app_with_render(const std::shared_ptr<Log>& log) {
  kelvra_app::App app = testing::render_test_app();
  // The system has to be added before the first step, since `RenderStartup` runs only then. It
  // captures the shared pointer by value and so keeps the log alive itself.
  app.get_sub_app_mut(RenderApp{})
      ->add_systems(RenderStartup{},
                    kelvra_ecs::into_system([log](kelvra_ecs::Query<const sync_world::MainEntity&> twins) {
                      std::size_t count = 0;
                      twins.for_each([&](const sync_world::MainEntity&) { ++count; });
                      log->push("startup with " + std::to_string(count) + " twins");
                    }));
  return app;
}

// Needs an app that has the render sub-app, because the pointer is dereferenced unchecked.
kelvra_app::SubApp& render_app(kelvra_app::App& app) { return *app.get_sub_app_mut(RenderApp{}); }

// Runs `f` and turns a panic into its message. A normal return gives the empty string, and
// exceptions of other types pass through.
std::string panic_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

TEST(RenderApp, CreationMakesTheSubAppWithItsSchedulesAndSharedResources) {
  auto log = std::make_shared<Log>();
  kelvra_app::App app = app_with_render(log);
  kelvra_app::SubApp& render = render_app(app);
  World& world = render.world();
  EXPECT_EQ(render.update_schedule(), Render{}.intern());
  const auto& schedules = world.resource<kelvra_ecs::Schedules>();
  EXPECT_TRUE(schedules.contains(ExtractSchedule{}.intern()));
  EXPECT_TRUE(schedules.contains(Render{}.intern()));
  const kelvra_ecs::Schedule& extract = *schedules.get(ExtractSchedule{}.intern());
  // With this off, commands queued by extract systems are not applied between them. The extraction
  // test relies on them staying pending until `Render`.
  EXPECT_FALSE(extract.get_build_settings().auto_insert_apply_deferred);
  EXPECT_TRUE(schedules.get(Render{}.intern())->get_build_settings().auto_insert_apply_deferred);
  EXPECT_TRUE(world.contains_resource<render_graph::RenderGraph>());
  EXPECT_TRUE(world.contains_resource<kelvra_asset::AssetServer>());
  EXPECT_TRUE(world.contains_resource<kelvra_time::TimeSender>());
  EXPECT_TRUE(app.world().contains_resource<kelvra_time::TimeReceiver>());
  // The main world is lent only while extraction runs, so the resource is absent at rest.
  EXPECT_FALSE(world.contains_resource<MainWorld>());

  // An app without plugins lacks something the setup asks for. Only a part of the panic message is
  // compared.
  kelvra_app::App bare;
  EXPECT_NE(panic_of([&] { initialize_render_app(bare); }).find("does not exist in the `World`"),
            std::string::npos);
}

TEST(RenderApp, TheFirstStepRunsRenderStartupOnceBeforePairing) {
  auto log = std::make_shared<Log>();
  kelvra_app::App app = app_with_render(log);
  // Spawned before the first step, so pairing would give it a twin. A count of 0 therefore shows
  // that startup ran ahead of pairing, and one entry after two updates shows that it ran once.
  app.world().spawn(sync_world::SyncToRenderWorld{});
  app.update();
  app.update();
  EXPECT_EQ(log->entries(), std::vector<std::string>{"startup with 0 twins"});

  // Without any RenderStartup system there is no such schedule to run.
  kelvra_app::App without;
  // Built without the helper, so the test adds no `RenderStartup` system. The setup itself
  // succeeds and the panic comes from the first extraction.
  without.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  initialize_render_app(without);
  EXPECT_EQ(panic_of([&] { render_app(without).extract(without.world()); }),
            "The schedule with the label RenderStartup was not found.");
}

TEST(RenderApp, ExtractionLendsTheMainWorldForTheScheduleOnly) {
  auto log = std::make_shared<Log>();
  kelvra_app::App app = app_with_render(log);
  app.world().insert_resource(Score{7});
  render_app(app).add_systems(
      ExtractSchedule{},
      kelvra_ecs::into_system([log](kelvra_ecs::Res<MainWorld> main, kelvra_ecs::Commands commands) {
        log->push("extract sees score " + std::to_string(main->get().resource<Score>().value));
        commands.spawn(Spawned{});
      }));
  kelvra_app::SubApp& render = render_app(app);
  const auto spawned = [&] {
    std::size_t count = 0;
    kelvra_ecs::QueryState<const Spawned&> state(render.world());
    state.query(render.world()).for_each([&](const Spawned&) { ++count; });
    return count;
  };

  // Runs the extraction half alone, so that the pending commands and the returned main world can
  // be checked before `Render` starts.
  render.extract(app.world());
  EXPECT_EQ(log->entries().back(), "extract sees score 7");
  EXPECT_FALSE(render.world().contains_resource<MainWorld>());
  EXPECT_EQ(app.world().resource<Score>().value, 7);
  // The extract system's commands wait for `Render`, whose first system applies them.
  EXPECT_EQ(spawned(), 0U);
  render.update();
  EXPECT_EQ(spawned(), 1U);
}

TEST(RenderApp, RenderRunsItsPhasesInOrder) {
  auto log = std::make_shared<Log>();
  kelvra_ecs::World world;
  world.init_resource<kelvra_ecs::Schedules>();
  kelvra_ecs::Schedule schedule = Render::base_schedule();
  // Walking the variants as integers needs them to be consecutive and in the same order as
  // `NAMES`.
  for (int variant = RenderSystems::ExtractCommands; variant <= RenderSystems::PostCleanup; ++variant) {
    const RenderSystems set(static_cast<RenderSystems::Variant>(variant));
    const std::string name(RenderSystems::NAMES[variant]);
    // The name is captured by value because the local string ends with the iteration, while the
    // systems run after the loop.
    schedule.add_systems(
        kelvra_ecs::into_configs(kelvra_ecs::into_system([log, name] { log->push(name); })).in_set(set));
  }
  schedule.run(world);
  const std::vector<std::string> order = log->entries();
  // This must hold before positions are compared: a missing name gets position `order.size()` and
  // would pass as the later element of a pair.
  ASSERT_EQ(order.size(), 16U);
  const auto at = [&](const char* name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  // The phases are only partly ordered, so order is checked along chains. `Queue` and
  // `QueueMeshes`, for example, both lie between `ManageViews` and `PhaseSort` but are not
  // compared with each other. Together the chains name all 16 phases.
  const std::vector<std::vector<const char*>> chains = {
      {"ExtractCommands", "PrepareMeshes", "ManageViews", "Queue", "PhaseSort", "Prepare", "Render",
       "Cleanup", "PostCleanup"},
      {"ExtractCommands", "PrepareAssets", "PrepareMeshes", "Prepare"},
      {"ManageViews", "QueueMeshes", "QueueSweep", "PhaseSort"},
      {"PhaseSort", "PrepareResources", "PrepareResourcesCollectPhaseBuffers", "PrepareResourcesFlush",
       "PrepareBindGroups", "Render"},
  };
  for (const auto& chain : chains)
    for (std::size_t i = 1; i < chain.size(); ++i) EXPECT_LT(at(chain[i - 1]), at(chain[i])) << chain[i];
}

TEST(RenderApp, ShaderAssetsReachThePipelineCacheAndItsPipelinesAreMadeInRender) {
  auto log = std::make_shared<Log>();
  kelvra_app::App app = app_with_render(log);
  const auto handle = app.world().resource_mut<kelvra_asset::Assets<kelvra_shader::Shader>>().add(
      kelvra_shader::Shader::from_wgsl("@compute @workgroup_size(1) fn main() {}", "main.wgsl"));
  World& render = render_app(app).world();
  render_resource::ComputePipelineDescriptor descriptor;
  descriptor.shader = handle;
  // Queued before any frame has brought the shader over: the id exists at once, and the pipeline
  // is made during the update.
  const auto id = render.resource<PipelineCache>().queue_compute_pipeline(descriptor);
  app.update();
  EXPECT_NE(render.resource<PipelineCache>().get_compute_pipeline(id), nullptr);

  // A removed shader queues its pipelines again, which then wait for it.
  (void)app.world().resource_mut<kelvra_asset::Assets<kelvra_shader::Shader>>().remove(handle.id());
  app.update();
  app.update();
  EXPECT_EQ(render.resource<PipelineCache>().get_compute_pipeline(id), nullptr);
}

TEST(RenderApp, DrawErrorsDisplayAndDebugTheirKind) {
  using render_phase::DrawError;
  struct Case {
    DrawError error;
    const char* message;
    const char* debug;
  };
  const Case cases[] = {
      {DrawError::render_command_failure("abc"), "Failed to execute render command \"abc\"",
       "RenderCommandFailure(\"abc\")"},
      {DrawError::invalid_view_query(), "Failed to get execute view query", "InvalidViewQuery"},
      {DrawError::view_entity_not_found(), "View entity not found", "ViewEntityNotFound"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug_text(), c.debug);
  }
  // A set formats as its bare variant name, so the `Render` set and the `Render` schedule label
  // give the same text.
  EXPECT_EQ(fmt::format("{}", RenderSystems(RenderSystems::PrepareResourcesCollectPhaseBuffers)),
            "PrepareResourcesCollectPhaseBuffers");
  EXPECT_EQ(fmt::format("{}", RenderSystems(RenderSystems::Render)), fmt::format("{}", Render{}));
}

}  // namespace kelvra_render::render_app_test
