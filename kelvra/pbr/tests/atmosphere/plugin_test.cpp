// The atmosphere plugin: its build step in the main app, the capability checks of its finish step,
// the render side it wires on a capable GPU, and the depth usages of atmosphere cameras.

#include "kelvra_pbr/atmosphere/plugin.hpp"
#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/environment.hpp"
#include "kelvra_pbr/atmosphere/node.hpp"
#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include "../render/render_device_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::atmosphere::plugin_test {
namespace {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
using kelvra_camera::components::Camera3d;
using kelvra_core_pipeline::core_3d::graph::Core3d;
using kelvra_core_pipeline::core_3d::graph::Node3d;
using kelvra_ecs::World;
using schedule_support::contains;
using schedule_support::system_of;
using schedule_support::systems_in;

// An app whose render sub-app runs on `made`, with the four core 3D nodes the atmosphere's edges
// join and the full-screen shader the sky pipelines use.
kelvra_app::App render_app(const render::device_support::TestRenderDevice& made) {
  // Adds no edges between the four nodes, so the edges a test finds on an atmosphere node were put
  // there by the plugin.
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::initialize_render_app(app);
  World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // The render world gets its own copy of the main world's asset server.
  render.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
  render.insert_resource(made.adapter);
  render.insert_resource(made.device);
  render.insert_resource(made.queue);
  // Built from the same device and adapter as the resources above, so a change made to
  // `made.adapter` before this call is what the plugin gets to see.
  render.insert_resource(kelvra_render::render_resource::PipelineCache(made.device, made.adapter, false));
  render.insert_resource(kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenShader{});
  using Ext = rg::RenderGraphExt;
  // The sub-graph has to exist before nodes can be added to it.
  Ext::add_render_sub_graph(render, Core3d{});
  for (const Node3d::Variant node :
       {Node3d::EndPrepasses, Node3d::StartMainPass, Node3d::MainOpaquePass, Node3d::MainTransparentPass}) {
    Ext::add_render_graph_node<rg::EmptyNode>(render, Core3d{}, Node3d(node));
  }
  return app;
}

World& render_world(kelvra_app::App& app) { return app.get_sub_app_mut(kelvra_render::RenderApp{})->world(); }

// Keeps only warnings logged under the plugin's own target, so messages from other parts of the
// app do not disturb the exact comparisons.
std::vector<std::string> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == LOG_TARGET)
      out.push_back(record.message);
  }
  return out;
}

// Compared in full, both with the text returned by `atmosphere_unsupported_reason` and with the
// logged warning, so the two must stay the same to the letter.
constexpr std::string_view NO_COMPUTE = "AtmospherePlugin not loaded. GPU lacks support for compute shaders.";
constexpr std::string_view NO_STORAGE =
    "AtmospherePlugin not loaded. GPU lacks support: TextureFormat::Rgba16Float does not support "
    "TextureUsages::STORAGE_BINDING.";

// The `neither` case fixes the order of the checks: with both capabilities missing, only the
// compute message may appear.
TEST(AtmospherePlugin, CapabilityChecksAskForComputeFirstThenRgba16FloatStorage) {
  struct Case {
    const char* name;
    bool compute;
    bool storage;
    // Empty when the GPU is capable, in which case no warning is expected and the render side must
    // be there.
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {{"both", true, true, std::nullopt},
                        {"neither: only the compute message", false, false, NO_COMPUTE},
                        {"no compute", false, true, NO_COMPUTE},
                        {"no storage", true, false, NO_STORAGE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for each case, because the calls below change its adapter in place.
    auto made = render::device_support::null_render_device(gpu::null::Preset::Full, {}, {});
    if (!c.compute) {
      gpu::DownlevelCapabilities downlevel;
      // Clears the one flag and leaves all others set, so no other missing capability can explain
      // the result.
      downlevel.flags = gpu::DownlevelFlags::ALL & ~gpu::DownlevelFlags::COMPUTE_SHADERS;
      gpu::null::set_downlevel(made.adapter.value(), downlevel);
    }
    if (!c.storage) {
      // Starts from the format's own features and removes only the storage usage, for the same
      // reason.
      gpu::TextureFormatFeatures features =
          made.adapter.value().get_texture_format_features(gpu::TextureFormat::Rgba16Float);
      features.allowed_usages = features.allowed_usages & ~gpu::TextureUsages::STORAGE_BINDING;
      gpu::null::set_format_features(made.adapter.value(), gpu::TextureFormat::Rgba16Float, features);
    }
    EXPECT_EQ(atmosphere_unsupported_reason(
                  made.adapter.value().get_downlevel_capabilities(),
                  made.adapter.value().get_texture_format_features(gpu::TextureFormat::Rgba16Float)),
              c.expected);

    // The finish step logs the one warning and adds nothing of the render side.
    kelvra_app::App app = render_app(made);
    // Build and finish are called by hand, so that the log capture can start between them.
    AtmospherePlugin plugin;
    plugin.build(app);
    // Starts after `build`, so the warnings counted below come from `finish` alone.
    const platform::log::CaptureLogs logs;
    plugin.finish(app);
    if (c.expected) {
      // Comparing the whole list also rejects a second warning, not just a wrong text.
      EXPECT_EQ(warnings(logs), (std::vector<std::string>{std::string(*c.expected)}));
      EXPECT_FALSE(render_world(app).contains_resource<AtmosphereBindGroupLayouts>());
      EXPECT_FALSE(render_world(app).contains_resource<AtmosphereTransforms>());
      // The pointer can be dereferenced without a check because `render_app` has added the
      // `Core3d` sub-graph.
      const rg::RenderGraph& core = *render_world(app).resource<rg::RenderGraph>().get_sub_graph(Core3d{});
      EXPECT_FALSE(core.get_node_state(AtmosphereNode(AtmosphereNode::RenderLuts)).has_value());
    } else {
      EXPECT_TRUE(warnings(logs).empty());
      EXPECT_TRUE(render_world(app).contains_resource<AtmosphereLutPipelines>());
    }
  }
}

TEST(AtmospherePlugin, BuildEmbedsTheTenShadersExtractsTheComponentsAndSetsUpProbes) {
  EXPECT_EQ(AtmospherePlugin{}.name(), "kelvra_pbr::atmosphere::AtmospherePlugin");
  auto made = render::device_support::null_render_device(gpu::null::Preset::Full, {}, {});
  kelvra_app::App app = render_app(made);
  app.add_plugins(AtmospherePlugin{});

  // This test does not call `finish` itself; what it checks is set up by `build`.
  const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  for (const std::string_view file :
       {TYPES_SHADER_FILE, FUNCTIONS_SHADER_FILE, MORVANE_FUNCTIONS_SHADER_FILE, BINDINGS_SHADER_FILE,
        TRANSMITTANCE_LUT_SHADER_FILE, MULTISCATTERING_LUT_SHADER_FILE, SKY_VIEW_LUT_SHADER_FILE,
        AERIAL_VIEW_LUT_SHADER_FILE, RENDER_SKY_SHADER_FILE, ENVIRONMENT_SHADER_FILE}) {
    SCOPED_TRACE(file);
    // The registry path is the crate and folder followed by the bare file name, the same name that
    // `atmosphere_shader_source` takes.
    const auto stored = registry.root_dir.get_asset("kelvra_pbr/atmosphere/" + std::string(file));
    // Stops the test here if the file is missing, since the next line dereferences `stored`.
    ASSERT_TRUE(stored.has_value());
    // Compares lengths only, which catches an empty or cut-off file but not a different one of
    // equal size.
    EXPECT_EQ(stored->value.bytes().size(), atmosphere_shader_source(file).size());
  }
  EXPECT_TRUE(contains(systems_in(app.world(), kelvra_app::Update{}),
                       system_of<&environment::prepare_atmosphere_probe_components>()));

  // A camera given an atmosphere renders in HDR with the default settings and a render twin.
  const kelvra_ecs::Entity camera = app.world().spawn(Camera3d{}).insert(Atmosphere{}).id();
  // The entity was given just `Camera3d` and `Atmosphere`, so the components checked here were
  // added along with those two.
  const auto entity = app.world().entity(camera);
  EXPECT_TRUE(entity.contains<AtmosphereSettings>());
  EXPECT_TRUE(entity.contains<kelvra_render::view::Hdr>());
  EXPECT_TRUE(entity.contains<kelvra_render::sync_world::SyncToRenderWorld>());
}

// The input and output edges of `label`'s node in the core 3D graph, by their nodes' debug texts.
struct Edges {
  // Nodes that run before the node, then below them those that run after it.
  std::vector<std::string> in;
  std::vector<std::string> out;
};
// Returns nothing when the graph has no such node, which is different from a node without edges:
// that one gives two empty lists.
std::optional<Edges> edges_of(World& render, const rg::InternedRenderLabel& label) {
  const rg::RenderGraph& core = *render.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  const auto node = core.get_node_state(label);
  if (!node.has_value()) return std::nullopt;
  Edges out;
  // An edge is named from its own point of view: the output node is where it starts, so for an
  // input edge that is the node upstream. For the output edges below, the input node is the one
  // downstream.
  for (const rg::Edge& edge : (*node)->edges.input_edges())
    out.in.emplace_back(edge.get_output_node()->debug_text());
  for (const rg::Edge& edge : (*node)->edges.output_edges())
    out.out.emplace_back(edge.get_input_node()->debug_text());
  return out;
}

TEST(AtmospherePlugin, FinishWiresResourcesSystemsAndTheThreeNodesKeepingResourcesAlreadyThere) {
  auto made = render::device_support::null_render_device(gpu::null::Preset::Full, {}, {});
  kelvra_app::App app = render_app(made);
  World& render = render_world(app);
  // An existing resource is kept.
  AtmosphereTransforms own;
  // The label serves as a marker. If `finish` replaced the resource with a new one, the label
  // would no longer read `kept`.
  own.uniforms.set_label("kept");
  // Has to be in the world before `finish` runs, which is the step that would otherwise create the
  // resource.
  render.insert_resource(std::move(own));
  AtmospherePlugin plugin;
  plugin.build(app);
  plugin.finish(app);

  EXPECT_TRUE(render.contains_resource<AtmosphereBindGroupLayouts>());
  EXPECT_TRUE(render.contains_resource<RenderSkyBindGroupLayouts>());
  EXPECT_TRUE(render.contains_resource<AtmosphereSamplers>());
  EXPECT_TRUE(render.contains_resource<AtmosphereLutPipelines>());
  EXPECT_TRUE(render.contains_resource<
              kelvra_render::render_resource::SpecializedRenderPipelines<RenderSkyBindGroupLayouts>>());
  ASSERT_TRUE(render.contains_resource<AtmosphereTransforms>());
  EXPECT_EQ(render.resource<AtmosphereTransforms>().uniforms.label(), std::optional<std::string>("kept"));

  // The probe layout and pipeline are set up once in the startup schedule, while the systems below
  // belong to the schedule that runs each frame.
  const auto startup = systems_in(render, kelvra_render::RenderStartup{});
  EXPECT_TRUE(contains(startup, system_of<&environment::init_atmosphere_probe_layout>()));
  EXPECT_TRUE(contains(startup, system_of<&environment::init_atmosphere_probe_pipeline>()));
  const auto per_frame = systems_in(render, kelvra_render::Render{});
  // Checks only that each system is in the schedule; their order and sets are not covered here.
  for (const auto type :
       {system_of<&configure_camera_depth_usages>(), system_of<&queue_render_sky_pipelines>(),
        system_of<&prepare_atmosphere_textures>(), system_of<&environment::prepare_probe_textures>(),
        system_of<&environment::prepare_atmosphere_probe_bind_groups>(),
        system_of<&prepare_atmosphere_transforms>(), system_of<&prepare_atmosphere_bind_groups>()}) {
    EXPECT_TRUE(contains(per_frame, type));
  }

  // Exact lists, so an extra edge fails as well. The tables are computed between the prepasses and
  // the main pass, and the sky is drawn after the opaque geometry and before the transparent.
  const auto luts = edges_of(render, AtmosphereNode(AtmosphereNode::RenderLuts).intern());
  ASSERT_TRUE(luts.has_value());
  EXPECT_EQ(luts->in, (std::vector<std::string>{"EndPrepasses"}));
  EXPECT_EQ(luts->out, (std::vector<std::string>{"StartMainPass"}));
  const auto sky = edges_of(render, AtmosphereNode(AtmosphereNode::RenderSky).intern());
  ASSERT_TRUE(sky.has_value());
  EXPECT_EQ(sky->in, (std::vector<std::string>{"MainOpaquePass"}));
  EXPECT_EQ(sky->out, (std::vector<std::string>{"MainTransparentPass"}));
  // This node is in the graph but joined to nothing, so the presence check has to come first: a
  // missing node must not pass for one without edges.
  const auto environment = edges_of(render, AtmosphereNode(AtmosphereNode::Environment).intern());
  ASSERT_TRUE(environment.has_value());
  EXPECT_TRUE(environment->in.empty());
  EXPECT_TRUE(environment->out.empty());
}

TEST(AtmospherePlugin, AtmosphereCamerasDepthTexturesBecomeSampleable) {
  // A bare world is enough, as the system is run directly and needs neither a device nor a
  // schedule.
  World world;
  auto system = kelvra_ecs::into_system<&configure_camera_depth_usages>();
  (void)system.initialize(world);
  // Takes the raw usage bits, so the expected results can be written as plain numbers.
  const auto camera_with = [&](std::uint32_t usages, bool atmosphere) {
    Camera3d camera;
    camera.depth_texture_usages.field0 = usages;
    auto entity = world.spawn(camera);
    if (atmosphere) entity.insert(Atmosphere{});
    return entity.id();
  };
  // The system sets the bit with value 4: 16 becomes 16 | 4 = 20.
  const kelvra_ecs::Entity attachment_only = camera_with(16, true);
  // Has that bit already. Setting it again leaves 20, whereas adding 4 would give 24.
  const kelvra_ecs::Entity already = camera_with(20, true);
  // Without an atmosphere the camera must keep its 16.
  const kelvra_ecs::Entity plain = camera_with(16, false);
  // An atmosphere on an entity without a camera must be passed over, and the system must not give
  // it one.
  const kelvra_ecs::Entity no_camera = world.spawn(Atmosphere{}).id();
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(world.entity(attachment_only).get<Camera3d>()->depth_texture_usages.field0, 20U);
  EXPECT_EQ(world.entity(already).get<Camera3d>()->depth_texture_usages.field0, 20U);
  EXPECT_EQ(world.entity(plain).get<Camera3d>()->depth_texture_usages.field0, 16U);
  EXPECT_FALSE(world.entity(no_camera).contains<Camera3d>());
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::plugin_test
