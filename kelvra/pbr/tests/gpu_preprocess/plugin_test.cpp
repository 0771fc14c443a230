// The GPU preprocessing plugin: the three embedded shaders, and on finish either nothing (no
// preprocessing on the device, or instances built on the CPU) or the pipelines, the three systems
// and the six nodes in their three chains among the core 3D prepasses.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include "../render/render_device_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::plugin_test {
namespace {

namespace rg = kelvra_render::render_graph;
using kelvra_core_pipeline::core_3d::graph::Core3d;
using kelvra_core_pipeline::core_3d::graph::Node3d;
using kelvra_ecs::World;
using kelvra_pbr::graph::NodePbr;
using kelvra_render::batching::GpuPreprocessingLevel;

// An app whose render sub-app runs on a null device at `level`, with the core 3D and shadow nodes
// the preprocessing edges join.
struct PluginApp {
  // Declared before app, so it is built first for the constructor to use and destroyed last, after
  // the app whose render world was given its adapter, device and queue.
  render::device_support::TestRenderDevice made = render::device_support::null_render_device(
      platform::gpu::null::Preset::Full, {},
      platform::gpu::null::preset_limits(platform::gpu::null::Preset::Full));
  kelvra_app::App app;

  // Prepares the render world that build and finish work on: the resources first, then the Core3d
  // graph with its nodes but no edges. Every input edge a test later finds was therefore added by
  // the plugin, not by this fixture.
  explicit PluginApp(GpuPreprocessingLevel level) {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_render::register_shader_assets(app);
    kelvra_render::initialize_render_app(app);
    World& render = render_world();
    render.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
    render.insert_resource(made.adapter);
    render.insert_resource(made.device);
    render.insert_resource(made.queue);
    render.insert_resource(kelvra_render::render_resource::PipelineCache(made.device, made.adapter, false));
    // The one input that varies from one PluginApp to the next; with Off here, finish is expected
    // to add nothing.
    render.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{level});
    using Ext = rg::RenderGraphExt;
    Ext::add_render_sub_graph(render, Core3d{});
    for (const Node3d::Variant node :
         {Node3d::EarlyPrepass, Node3d::EarlyDeferredPrepass, Node3d::EarlyDownsampleDepth,
          Node3d::LatePrepass, Node3d::LateDeferredPrepass, Node3d::StartMainPass}) {
      Ext::add_render_graph_node<rg::EmptyNode>(render, Core3d{}, Node3d(node));
    }
    for (const NodePbr::Variant node : {NodePbr::EarlyShadowPass, NodePbr::LateShadowPass})
      Ext::add_render_graph_node<rg::EmptyNode>(render, Core3d{}, NodePbr(node));
  }

  World& render_world() { return app.get_sub_app_mut(kelvra_render::RenderApp{})->world(); }
  const rg::RenderGraph& core() {
    return *render_world().resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  }
};

// The debug texts of the nodes `label`'s node runs after.
std::vector<std::string> inputs_of(const rg::RenderGraph& graph, const rg::InternedRenderLabel& label) {
  std::vector<std::string> out;
  const auto node = graph.get_node_state(label);
  // An unknown label gives the same empty list as a node without inputs, so a caller expecting no
  // inputs must check separately that the node exists. The finish test does so in its loop over
  // the six nodes, before it compares edges.
  if (!node.has_value()) return out;
  // Texts come out in the order the node holds its input edges, and the callers compare whole
  // vectors, so for a node with two inputs the order counts too.
  for (const rg::Edge& edge : (*node)->edges.input_edges())
    out.emplace_back(edge.get_output_node()->debug_text());
  return out;
}

// Only build runs here, so embedding the shaders must not wait for finish. The files are looked up
// in the main world's registry, not in the render world.
TEST(GpuMeshPreprocessPlugin, BuildEmbedsTheThreeShaders) {
  EXPECT_EQ(GpuMeshPreprocessPlugin{}.name(), "kelvra_pbr::render::gpu_preprocess::GpuMeshPreprocessPlugin");
  PluginApp env(GpuPreprocessingLevel::WithCulling);
  GpuMeshPreprocessPlugin{}.build(env.app);
  const auto& registry = env.app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const std::vector<std::pair<std::string_view, std::string_view>> files{
      {MESH_PREPROCESS_SHADER_FILE, mesh_preprocess_shader_source()},
      {RESET_INDIRECT_BATCH_SETS_SHADER_FILE, reset_indirect_batch_sets_shader_source()},
      {BUILD_INDIRECT_PARAMS_SHADER_FILE, build_indirect_params_shader_source()}};
  for (const auto& [file, source] : files) {
    SCOPED_TRACE(file);
    const auto stored = registry.root_dir.get_asset("kelvra_pbr/render/" + std::string(file));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value.bytes().size(), source.size());
  }
}

// Each case switches off one condition and leaves the other on: Off with GPU building, then
// WithCulling with CPU building. Either one alone must keep finish from adding its parts.
TEST(GpuMeshPreprocessPlugin, WithoutPreprocessingOrWithCpuBuildingFinishAddsNothing) {
  for (const auto& [level, building] :
       {std::pair{GpuPreprocessingLevel::Off, true}, std::pair{GpuPreprocessingLevel::WithCulling, false}}) {
    PluginApp env(level);
    GpuMeshPreprocessPlugin plugin(building);
    plugin.build(env.app);
    plugin.finish(env.app);
    // One witness is checked for each kind of thing finish can add: the pipelines resource, a
    // graph node and a system in the Render schedule.
    EXPECT_FALSE(env.render_world().contains_resource<PreprocessPipelines>());
    EXPECT_FALSE(env.core().get_node_state(NodePbr(NodePbr::EarlyGpuPreprocess)).has_value());
    EXPECT_FALSE(
        schedule_support::contains(schedule_support::systems_in(env.render_world(), kelvra_render::Render{}),
                                   schedule_support::system_of<&prepare_preprocess_pipelines>()));
  }
}

// At WithoutCulling finish is still expected to add everything, the culling data writer and the
// late nodes included. The plugin is default constructed, so the test also relies on its default
// being to build instances on the GPU.
TEST(GpuMeshPreprocessPlugin, FinishAddsThePipelinesTheSystemsAndTheSixNodesInThreeChains) {
  PluginApp env(GpuPreprocessingLevel::WithoutCulling);
  GpuMeshPreprocessPlugin plugin;
  plugin.build(env.app);
  plugin.finish(env.app);
  World& render = env.render_world();
  EXPECT_TRUE(render.contains_resource<PreprocessPipelines>());
  const auto systems = schedule_support::systems_in(render, kelvra_render::Render{});
  for (const auto system : {schedule_support::system_of<&prepare_preprocess_pipelines>(),
                            schedule_support::system_of<&prepare_preprocess_bind_groups>(),
                            schedule_support::system_of<&mesh::write_mesh_culling_data_buffer>()}) {
    EXPECT_TRUE(schedule_support::contains(systems, system));
  }

  const rg::RenderGraph& core = env.core();
  const std::vector<std::pair<NodePbr::Variant, const char*>> nodes{
      {NodePbr::ClearIndirectParametersMetadata, "ClearIndirectParametersMetadataNode"},
      {NodePbr::EarlyGpuPreprocess, "EarlyGpuPreprocessNode"},
      {NodePbr::LateGpuPreprocess, "LateGpuPreprocessNode"},
      {NodePbr::EarlyPrepassBuildIndirectParameters, "EarlyPrepassBuildIndirectParametersNode"},
      {NodePbr::LatePrepassBuildIndirectParameters, "LatePrepassBuildIndirectParametersNode"},
      {NodePbr::MainBuildIndirectParameters, "MainBuildIndirectParametersNode"}};
  for (const auto& [label, type] : nodes) {
    const auto node = core.get_node_state(NodePbr(label));
    ASSERT_TRUE(node.has_value()) << type;
    // The label must carry the real node type, not just any node: EarlyGpuPreprocess, for example,
    // has to hold kelvra_pbr::render::gpu_preprocess::EarlyGpuPreprocessNode.
    EXPECT_EQ((*node)->type_name, std::string("kelvra_pbr::render::gpu_preprocess::") + type);
  }
  using Inputs = std::vector<std::string>;
  const auto in = [&](const rg::RenderLabel& label) { return inputs_of(core, label.intern()); };
  EXPECT_EQ(in(NodePbr(NodePbr::ClearIndirectParametersMetadata)), Inputs{});
  EXPECT_EQ(in(NodePbr(NodePbr::EarlyGpuPreprocess)), Inputs{"ClearIndirectParametersMetadata"});
  EXPECT_EQ(in(NodePbr(NodePbr::EarlyPrepassBuildIndirectParameters)), Inputs{"EarlyGpuPreprocess"});
  // The chains fork here: the early prepass and the early shadow pass each come straight after the
  // build of the early indirect parameters, and neither waits for the other.
  EXPECT_EQ(in(Node3d(Node3d::EarlyPrepass)), Inputs{"EarlyPrepassBuildIndirectParameters"});
  EXPECT_EQ(in(NodePbr(NodePbr::EarlyShadowPass)), Inputs{"EarlyPrepassBuildIndirectParameters"});
  // The early fork joins again: the depth downsample waits for the deferred prepass and the shadow
  // pass. The extra parentheses keep the comma in the braced list from splitting the macro's
  // arguments.
  EXPECT_EQ(in(Node3d(Node3d::EarlyDownsampleDepth)), (Inputs{"EarlyDeferredPrepass", "EarlyShadowPass"}));
  // Late preprocessing follows the depth downsample, so what the early passes drew can count in
  // its occlusion test.
  EXPECT_EQ(in(NodePbr(NodePbr::LateGpuPreprocess)), Inputs{"EarlyDownsampleDepth"});
  EXPECT_EQ(in(NodePbr(NodePbr::LatePrepassBuildIndirectParameters)), Inputs{"LateGpuPreprocess"});
  EXPECT_EQ(in(NodePbr(NodePbr::LateShadowPass)), Inputs{"LatePrepassBuildIndirectParameters"});
  // The second join: the main pass parameters are built only after both late passes, and
  // StartMainPass then has that build as its single input.
  EXPECT_EQ(in(NodePbr(NodePbr::MainBuildIndirectParameters)),
            (Inputs{"LateDeferredPrepass", "LateShadowPass"}));
  EXPECT_EQ(in(Node3d(Node3d::StartMainPass)), Inputs{"MainBuildIndirectParameters"});
}

}  // namespace
}  // namespace kelvra_pbr::render::gpu_preprocess::plugin_test
