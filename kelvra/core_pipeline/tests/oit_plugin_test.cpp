/*
 * Tests the OIT settings component, the two camera systems around it and the plugin that ties them
 * into the app. The first tests use bare worlds: they spawn cameras, run a single system by
 * schedule and look at warnings, panics or depth usages. The later ones build the whole core
 * pipeline on a null device and drive it with `app.update()`, following the settings from a main
 * world entity to its twin in the render world. Log capture is how warnings and the list of added
 * plugins are observed, so the work under test has to happen while a capture is alive.
 */
#include "kelvra_core_pipeline/oit/plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_window/window/components.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/core_pipeline_plugin.hpp"
#include "kelvra_core_pipeline/oit/buffers.hpp"
#include "kelvra_core_pipeline/oit/settings.hpp"
#include "kelvra_core_pipeline/oit/shader_sources.hpp"
#include "kelvra_core_pipeline/oit/systems.hpp"
#include "tonemapping_app_support.hpp"

namespace kelvra_core_pipeline::oit::oit_plugin_test {

namespace support = tonemapping::tonemapping_app_support;
using kelvra_camera::Camera3d;
using kelvra_camera::camera::Camera;
using kelvra_camera::camera::RenderTarget;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::view::Msaa;
using platform::gpu::TextureUsages;
using Settings = OrderIndependentTransparencySettings;

constexpr std::string_view TOO_HIGH_33 = "OrderIndependentTransparencySettings layer_count set to 33 might be too high.";

// The warnings of target `kelvra_core_pipeline::oit` that `f` logs.
template <class F>
std::vector<std::string> oit_warnings(F&& f) {
  // The capture has to exist before `f` runs; whatever was logged earlier is not part of the
  // result.
  const platform::log::CaptureLogs logs;
  f();
  std::vector<std::string> found;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_core_pipeline::oit")
      found.push_back(record.message);
  return found;
}

TEST(OitSettings, DefaultsAndTheLayerCountWarningOnAddOnly) {
  EXPECT_EQ(Settings{}, (Settings{.layer_count = 8, .alpha_threshold = 0.0F}));
  World world;
  struct Row {
    std::int32_t layer_count;
    std::vector<std::string> warnings;
  };
  // The warning starts above 32, so 33 gives it and 32 does not. Zero and negative counts are
  // accepted silently at this point.
  const Row rows[] = {{33, {std::string(TOO_HIGH_33)}}, {32, {}}, {0, {}}, {-5, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layer_count);
    EXPECT_EQ(oit_warnings([&] { world.spawn(Settings{.layer_count = row.layer_count}); }), row.warnings);
    // Added later to an entity: the same.
    const Entity later = world.spawn_empty().id();
    // `spawn` and a later `insert` reach the component by different routes, and both count as
    // adding it.
    EXPECT_EQ(oit_warnings([&] { world.entity_mut(later).insert(Settings{.layer_count = row.layer_count}); }),
              row.warnings);
  }
  // Raised in place or inserted over the old value: no add, no warning.
  const Entity camera = world.spawn(Settings{}).id();
  EXPECT_TRUE(oit_warnings([&] {
                world.get_mut<Settings>(camera)->layer_count = 64;
                world.entity_mut(camera).insert(Settings{.layer_count = 65});
              }).empty());
  // Shows that the silent changes did take effect and that the missing warning is not due to a
  // lost write.
  EXPECT_EQ(world.get<Settings>(camera)->layer_count, 65);
}

TEST(OitCamera, CheckMsaaStopsOnAMultisampledOitCameraOnly) {
  struct Row {
    Msaa msaa;
    bool settings;
    bool stops;
  };
  // The last row has multisampling without the OIT settings and must pass, which shows that the
  // check looks at both together.
  const Row rows[] = {{Msaa::Off, true, false},     {Msaa::Sample2, true, true}, {Msaa::Sample4, true, true},
                      {Msaa::Sample8, true, true},  {Msaa::Sample4, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.msaa.name());
    // A fresh world per row, since a camera left over from a stopping row would stop the following
    // ones too.
    World world;
    if (row.settings) world.spawn(std::tuple{Camera{}, row.msaa, Settings{}});
    else world.spawn(std::tuple{Camera{}, row.msaa});
    kelvra_ecs::Schedule schedule{kelvra_app::Update{}};
    schedule.add_systems(check_msaa_system());
    EXPECT_EQ(platform::testing::panic_text([&] { schedule.run(world); }),
              row.stops ? "MSAA is not supported when using OrderIndependentTransparency" : "<no panic>");
  }
}

// A main world with the depth-usage system in `Last`, run a frame at a time.
class UsageWorld {
 public:
  // The system is added once and the schedule is reused, so it can tell cameras added since its
  // last run from older ones.
  UsageWorld() { last_.add_systems(configure_depth_texture_usages_system()); }

  // Spawns a camera with or without the OIT settings. `usages` is the raw bit value before the
  // system runs; the default 0x10 lets a test see at once whether the system added anything.
  Entity camera(RenderTarget target, bool settings, std::uint32_t usages = 0x10) {
    Camera3d camera_3d;
    camera_3d.depth_texture_usages.field0 = usages;
    Camera camera;
    camera.target = std::move(target);
    if (settings) return world.spawn(std::tuple{camera, camera_3d, Settings{}}).id();
    return world.spawn(std::tuple{camera, camera_3d}).id();
  }
  // Moving the change tick on after the run makes whatever is spawned or changed next count as
  // newer than this run.
  void frame() {
    last_.run(world);
    (void)world.increment_change_tick();
  }
  [[nodiscard]] std::uint32_t usages(Entity camera) { return world.get<Camera3d>(camera)->depth_texture_usages.field0; }

  World world;

 private:
  kelvra_ecs::Schedule last_{kelvra_app::Last{}};
};

// Which window this means is found through the `PrimaryWindow` entity, so a test that uses it has
// to decide how many of those exist.
const RenderTarget PRIMARY{RenderTarget::Window{kelvra_window::window::WindowRef::Primary{}}};
// A target without a window. Cameras given copies of it share one target, because targets are
// matched by value.
const RenderTarget ELSEWHERE{RenderTarget::None{vecmath::UVec2{64, 64}}};

TEST(OitCamera, NewCamerasOnAnOitCamerasTargetCanBindItsDepth) {
  UsageWorld main;
  main.world.spawn(kelvra_window::window::PrimaryWindow{});
  const Entity oit = main.camera(PRIMARY, true);
  const Entity plain = main.camera(PRIMARY, false);
  // The undefined bit 0x20 is cleared, the storage-atomic bit kept.
  const Entity odd = main.camera(PRIMARY, false, 0x20 | 0x10);
  const Entity atomic = main.camera(PRIMARY, false, 0x20 | 0x10 | 0x10000);
  const Entity elsewhere = main.camera(ELSEWHERE, false);
  main.frame();
  // Widening sets bit 0x4: 0x10 | 0x4 = 0x14. The OIT camera is new as well and is widened along
  // with the others on its target.
  EXPECT_EQ(main.usages(oit), 0x14U);
  EXPECT_EQ(main.usages(plain), 0x14U);
  EXPECT_EQ(main.usages(odd), 0x14U);
  // 0x10030 loses 0x20 and becomes 0x10010, then gains 0x4, giving 0x10014.
  EXPECT_EQ(main.usages(atomic), 0x10014U);
  EXPECT_EQ(main.usages(elsewhere), 0x10U);

  // Settings added to a camera of an earlier frame change nothing, not even in a frame with no new
  // camera; the next new camera on its target is widened, the old camera still not.
  const Entity late_oit = main.camera(ELSEWHERE, false);
  // This frame makes `late_oit` an old camera before it receives the settings.
  main.frame();
  main.world.entity_mut(late_oit).insert(Settings{});
  main.frame();
  EXPECT_EQ(main.usages(late_oit), 0x10U);
  const Entity next = main.camera(ELSEWHERE, false);
  main.frame();
  // `next` is new and shares its target with `late_oit`, which now has the settings; that is
  // enough to widen it.
  EXPECT_EQ(main.usages(next), 0x14U);
  EXPECT_EQ(main.usages(late_oit), 0x10U);
  EXPECT_EQ(main.usages(elsewhere), 0x10U);
}

TEST(OitCamera, WithoutASinglePrimaryWindowPrimaryTargetsMeetAsTheAbsentTarget) {
  UsageWorld main;
  // Two primary windows leave no single one to resolve to, so both PRIMARY cameras end up with an
  // absent target. Two absent targets compare equal, hence `fresh` is widened, while ELSEWHERE is
  // still a target of its own.
  main.world.spawn(kelvra_window::window::PrimaryWindow{});
  main.world.spawn(kelvra_window::window::PrimaryWindow{});
  main.camera(PRIMARY, true);
  const Entity fresh = main.camera(PRIMARY, false);
  const Entity elsewhere = main.camera(ELSEWHERE, false);
  main.frame();
  EXPECT_EQ(main.usages(fresh), 0x14U);
  EXPECT_EQ(main.usages(elsewhere), 0x10U);
}

// The core pipeline on the null device, finished.
struct OitApp {
  kelvra_app::App app = support::tonemapping_test_app(true);
  // Points into `app`, which owns the render world.
  World* render = nullptr;
  // The names of the plugins the core pipeline added.
  std::vector<std::string> plugins;

  // Adds the plugins under a log capture to learn their names, then puts `GpuPreprocessingSupport`
  // into the render world before `finish()`. `finish()` and `cleanup()` are called by hand because
  // the tests drive the app with `update()` directly.
  OitApp() {
    {
      const platform::log::CaptureLogs logs;
      app.add_plugins(CorePipelinePlugin{});
      constexpr std::string_view PREFIX = "added plugin: ";
      for (const auto& record : logs.records())
        if (record.message.starts_with(PREFIX)) plugins.push_back(record.message.substr(PREFIX.size()));
    }
    render = &support::render_world(app);
    render->insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});
    app.finish();
    app.cleanup();
  }
  // Needs an `update()` after the entity was spawned, since the link to the render world is
  // dereferenced without a check.
  [[nodiscard]] Entity twin(Entity main) {
    return app.world().get<kelvra_render::sync_world::RenderEntity>(main)->entity;
  }
};

TEST(OitPlugin, TheLibraryTheGraphPlaceAndTheResolveSitBetweenTransparentAndEnd) {
  OitApp oit;
  // The sub-plugins, after the plugin itself, by the names the uniqueness check knows them by.
  const std::vector<std::string> wanted = {
      "kelvra_core_pipeline::oit::OrderIndependentTransparencyPlugin",
      "kelvra_render::extract_component::ExtractComponentPlugin<kelvra_core_pipeline::oit::"
      "OrderIndependentTransparencySettings>",
      "kelvra_render::sync_component::SyncComponentPlugin<kelvra_core_pipeline::oit::"
      "OrderIndependentTransparencySettings>",
      "kelvra_core_pipeline::oit::resolve::OitResolvePlugin",
  };
  // Keeps the log order and any repeats, so the comparison checks presence, order and that none of
  // the four was added twice.
  std::vector<std::string> found;
  for (const std::string& name : oit.plugins)
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) found.push_back(name);
  EXPECT_EQ(found, wanted);
  const auto& embedded = oit.app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto stored = embedded.root_dir.get_asset("kelvra_core_pipeline/oit/oit_draw.wgsl");
  ASSERT_TRUE(stored.has_value());
  const std::span<const std::uint8_t> bytes = stored->value.bytes();
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), oit_draw_shader_source());

  using core_3d::graph::Node3d;
  namespace rg = kelvra_render::render_graph;
  const auto* graph = oit.render->resource<rg::RenderGraph>().get_sub_graph(core_3d::graph::Core3d{});
  ASSERT_NE(graph, nullptr);
  const auto state = graph->get_node_state(OitResolvePass{});
  ASSERT_TRUE(state.has_value());
  // The output node of an edge runs first.
  const rg::NodeEdge in{.input_node = OitResolvePass{}.intern(), .output_node = Node3d(Node3d::MainTransparentPass).intern()};
  const rg::NodeEdge out{.input_node = Node3d(Node3d::EndMainPass).intern(), .output_node = OitResolvePass{}.intern()};
  EXPECT_TRUE((*state)->edges.has_input_edge(in));
  EXPECT_TRUE((*state)->edges.has_output_edge(out));
  // Made at render start-up.
  oit.app.update();
  EXPECT_TRUE(oit.render->contains_resource<OitBuffers>());
}

TEST(OitPlugin, SettingsReachTheTwinEveryFrameAndLeaveWithTheirRemoval) {
  OitApp oit;
  Entity main;
  // The twin's first copy is an add there too: the warning comes twice.
  const std::vector<std::string> warnings = oit_warnings([&] {
    main = oit.app.world().spawn(Settings{.layer_count = 33, .alpha_threshold = 0.5F}).id();
    oit.app.update();
  });
  EXPECT_EQ(warnings, (std::vector<std::string>{std::string(TOO_HIGH_33), std::string(TOO_HIGH_33)}));
  const Entity twin = oit.twin(main);
  ASSERT_NE(oit.render->get<Settings>(twin), nullptr);
  EXPECT_EQ(oit.render->get<Settings>(twin)->alpha_threshold, 0.5F);

  oit.app.world().get_mut<Settings>(main)->alpha_threshold = 0.25F;
  // The count is still 33, yet nothing is logged: copying over the twin's existing component is
  // not an add.
  EXPECT_TRUE(oit_warnings([&] { oit.app.update(); }).empty());
  EXPECT_EQ(oit.render->get<Settings>(twin)->alpha_threshold, 0.25F);

  oit.app.world().entity_mut(main).remove<Settings>();
  oit.app.update();
  // Checks the twin remembered from before and the one the main entity names now, so the result
  // holds whether or not the removal changed the twin.
  EXPECT_EQ(oit.render->get<Settings>(twin), nullptr);
  EXPECT_EQ(oit.render->get<Settings>(oit.twin(main)), nullptr);
}

TEST(OitPlugin, AMultisampledOitCameraEndsTheAppAtTheNextUpdate) {
  OitApp oit;
  // A first update without any OIT camera goes through, so the panic below comes from the camera
  // spawned next.
  oit.app.update();
  oit.app.world().spawn(std::tuple{Camera{}, Msaa{Msaa::Sample4}, Settings{}});
  EXPECT_EQ(platform::testing::panic_text([&] { oit.app.update(); }),
            "MSAA is not supported when using OrderIndependentTransparency");
}

}  // namespace kelvra_core_pipeline::oit::oit_plugin_test
