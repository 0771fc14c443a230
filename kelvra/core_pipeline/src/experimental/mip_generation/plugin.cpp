// The depth pyramid's plugin: its shader, its render-world resources, the two downsampling nodes
// and the systems that build the pyramids and their bind groups.

#include "kelvra_core_pipeline/experimental/mip_generation.hpp"

#include <string_view>

#include <kelvra_app/app.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/shader_assets.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/node.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/systems.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

namespace mip_generation_detail {

// The namespace the embedded path is formed from: kelvra_core_pipeline/experimental/mip_generation/<file>.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::experimental::mip_generation";

}  // namespace mip_generation_detail

void MipGenerationPlugin::build(kelvra_app::App& app) {
  using core_3d::graph::Core3d;
  using core_3d::graph::Node3d;
  using kelvra_render::RenderSystems;
  using Ext = kelvra_render::render_graph::RenderGraphExt;

  kelvra_asset::Handle<kelvra_shader::Shader> shader = kelvra_render::embed_and_load_shader(
      app, mip_generation_detail::NAMESPACE, "downsample_depth.wgsl", downsample_depth_shader_source());
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;

  kelvra_ecs::World& render_world = render_app->world();
  render_world.insert_resource(DownsampleDepthShader{std::move(shader)});
  render_world.insert_resource(SpecializedDownsampleDepthPipelines{});

  add_downsample_depth_node(render_world, Node3d(Node3d::EarlyDownsampleDepth));
  add_downsample_depth_node(render_world, Node3d(Node3d::LateDownsampleDepth));
  // The first chain names the core chain's edge EarlyDeferredPrepass -> LatePrepass again; the graph
  // keeps the one it has.
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::EarlyPrepass),
                              Node3d(Node3d::EarlyDeferredPrepass), Node3d(Node3d::EarlyDownsampleDepth),
                              Node3d(Node3d::LatePrepass), Node3d(Node3d::LateDeferredPrepass));
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::StartMainPassPostProcessing),
                              Node3d(Node3d::LateDownsampleDepth), Node3d(Node3d::EndMainPassPostProcessing));

  render_app->add_systems(kelvra_render::RenderStartup{}, init_depth_pyramid_dummy_texture_system());
  // `PrepareResources` lies inside `Prepare`: ordered before it, the pipelines inserted on the first
  // frame are there when the pyramid systems' condition is checked, and that frame has pyramids too.
  render_app->add_systems(kelvra_render::Render{},
                          create_downsample_depth_pipelines_system()
                              .in_set(RenderSystems(RenderSystems::Prepare))
                              .before(RenderSystems(RenderSystems::PrepareResources)));
  render_app->add_systems(kelvra_render::Render{}, prepare_depth_pyramid_systems().in_set(
                                                       RenderSystems(RenderSystems::PrepareResources)));
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation
