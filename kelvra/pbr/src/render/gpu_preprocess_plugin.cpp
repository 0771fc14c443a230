// The GPU mesh preprocessing plugin: the embedded shaders, the pipelines, the systems and the six
// graph nodes.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/gpu_preprocess/nodes.hpp"
#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>

#include <optional>

namespace kelvra_pbr::render::gpu_preprocess {

namespace plugin_detail {

// Run condition for the bind group system, which takes BatchedInstanceBuffers as a plain Res.
// Taking the resource as an optional turns its absence into a false result, so that system is
// skipped until the resource has been inserted.
bool batched_instance_buffers_exist(
    std::optional<kelvra_ecs::Res<kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers>>
        buffers) {
  return buffers.has_value();
}

}  // namespace plugin_detail

// Makes the three shader sources loadable under one namespace. No device check happens here, so
// they are embedded even when finish later decides to install nothing else.
void GpuMeshPreprocessPlugin::build(kelvra_app::App& app) {
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, MESH_PREPROCESS_SHADER_FILE,
                              mesh_preprocess_shader_source());
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, RESET_INDIRECT_BATCH_SETS_SHADER_FILE,
                              reset_indirect_batch_sets_shader_source());
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, BUILD_INDIRECT_PARAMS_SHADER_FILE,
                              build_indirect_params_shader_source());
}

// Installs everything that lives in the render world. It reads GpuPreprocessingSupport from there,
// so that resource has to be in place before finish runs.
void GpuMeshPreprocessPlugin::finish(kelvra_app::App& app) {
  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_pbr::graph::NodePbr;
  using kelvra_render::RenderSystems;
  namespace rg = kelvra_render::render_graph;
  namespace rr = kelvra_render::render_resource;

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // An app without a render sub-app keeps the embedded shaders and gets no pipelines, systems or
  // nodes.
  if (render_app == nullptr) return;
  kelvra_ecs::World& render_world = render_app->world();
  const auto support = render_world.resource<kelvra_render::batching::GpuPreprocessingSupport>();
  // Both the plugin's own switch and the device support are needed. If one is off, the graph gets
  // none of the nodes or edges below.
  if (!gpu_instance_building || !support.is_available()) return;

  // The systems added below take these four resources as plain Res or ResMut, so they are created
  // before the systems can run.
  render_world.init_resource<PreprocessPipelines>();
  render_world.init_resource<rr::SpecializedComputePipelines<PreprocessPipeline>>();
  render_world.init_resource<rr::SpecializedComputePipelines<ResetIndirectBatchSetsPipeline>>();
  render_world.init_resource<rr::SpecializedComputePipelines<BuildIndirectParametersPipeline>>();

  // The sets place these systems within the frame. The run condition covers just the bind group
  // system: pipelines are still queued and the mesh culling data is still written in frames
  // without batched instance buffers.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(into_configs(into_system<&prepare_preprocess_pipelines>())
                            .in_set(RenderSystems(RenderSystems::Prepare)),
                        into_configs(into_system<&prepare_preprocess_bind_groups>())
                            .in_set(RenderSystems(RenderSystems::PrepareBindGroups))
                            .run_if(into_system<&plugin_detail::batched_instance_buffers_exist>()),
                        into_configs(into_system<&mesh::write_mesh_culling_data_buffer>())
                            .in_set(RenderSystems(RenderSystems::PrepareResourcesFlush))));

  // The nodes are registered before the edges below, which refer to them by label.
  rg::RenderGraphExt::add_render_graph_node<ClearIndirectParametersMetadataNode>(
      *render_app, Core3d{}, NodePbr(NodePbr::ClearIndirectParametersMetadata));
  rg::RenderGraphExt::add_render_graph_node<EarlyGpuPreprocessNode>(*render_app, Core3d{},
                                                                    NodePbr(NodePbr::EarlyGpuPreprocess));
  rg::RenderGraphExt::add_render_graph_node<LateGpuPreprocessNode>(*render_app, Core3d{},
                                                                   NodePbr(NodePbr::LateGpuPreprocess));
  rg::RenderGraphExt::add_render_graph_node<EarlyPrepassBuildIndirectParametersNode>(
      *render_app, Core3d{}, NodePbr(NodePbr::EarlyPrepassBuildIndirectParameters));
  rg::RenderGraphExt::add_render_graph_node<LatePrepassBuildIndirectParametersNode>(
      *render_app, Core3d{}, NodePbr(NodePbr::LatePrepassBuildIndirectParameters));
  rg::RenderGraphExt::add_render_graph_node<MainBuildIndirectParametersNode>(
      *render_app, Core3d{}, NodePbr(NodePbr::MainBuildIndirectParameters));

  // The main chain of a two-phase frame. The early preprocess and parameter build come before the
  // early prepass draws, and their depth is downsampled before the late preprocess tests against
  // it. The late build then precedes the late prepass, and the main build comes last, just ahead
  // of the main pass.
  rg::RenderGraphExt::add_render_graph_edges(
      *render_app, Core3d{}, NodePbr(NodePbr::ClearIndirectParametersMetadata),
      NodePbr(NodePbr::EarlyGpuPreprocess), NodePbr(NodePbr::EarlyPrepassBuildIndirectParameters),
      Node3d(Node3d::EarlyPrepass), Node3d(Node3d::EarlyDeferredPrepass),
      Node3d(Node3d::EarlyDownsampleDepth), NodePbr(NodePbr::LateGpuPreprocess),
      NodePbr(NodePbr::LatePrepassBuildIndirectParameters), Node3d(Node3d::LatePrepass),
      Node3d(Node3d::LateDeferredPrepass), NodePbr(NodePbr::MainBuildIndirectParameters),
      Node3d(Node3d::StartMainPass));
  // Early shadows need the early parameters and must finish before the early downsample. No edge
  // ties them to the early prepass, so the order of those two is left open.
  rg::RenderGraphExt::add_render_graph_edges(
      *render_app, Core3d{}, NodePbr(NodePbr::EarlyPrepassBuildIndirectParameters),
      NodePbr(NodePbr::EarlyShadowPass), Node3d(Node3d::EarlyDownsampleDepth));
  // The late shadow pass sits likewise between the late and main parameter builds, with no edge to
  // the late prepass.
  rg::RenderGraphExt::add_render_graph_edges(
      *render_app, Core3d{}, NodePbr(NodePbr::LatePrepassBuildIndirectParameters),
      NodePbr(NodePbr::LateShadowPass), NodePbr(NodePbr::MainBuildIndirectParameters));
}

}  // namespace kelvra_pbr::render::gpu_preprocess
