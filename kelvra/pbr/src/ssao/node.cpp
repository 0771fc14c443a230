/*
 * Records the ambient occlusion of one view as three compute passes: depth preprocessing,
 * occlusion, then denoising. The order matters, since each later pass works on textures the one
 * before it filled. run looks up the pipelines, turns the viewport size into workgroup counts and
 * calls dispatch once per pass; the bind groups and the occlusion pipeline id come from components
 * that the prepare systems put on the view.
 */
#include "kelvra_pbr/ssao/node.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include <array>
#include <utility>

namespace kelvra_pbr::ssao {

namespace ssao_node {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

constexpr char GROUP_LABEL[] = "ssao";  // NOLINT(modernize-avoid-c-arrays): a span name
// Pixels a workgroup covers along each axis: the depth preprocessing's invocations take 2 x 2
// pixels each, the other passes' one.
constexpr std::uint32_t PREPROCESS_DEPTH_WORKGROUP_PIXELS = 16;
// Both sizes come from 8 invocations per axis: 8 x 2 = 16 pixels above, 8 x 1 = 8 here. They have
// to match the shaders, or part of the view would be missed or dispatched needlessly.
constexpr std::uint32_t WORKGROUP_PIXELS = 8;

void dispatch(const gpu::CommandEncoder& encoder, const char* label, const rr::ComputePipeline& pipeline,
              const rr::BindGroup& group_0, const rr::BindGroup& common, std::uint32_t view_offset,
              std::array<std::uint32_t, 2> workgroups) {
  gpu::ComputePassDescriptor descriptor;
  descriptor.label = label;
  gpu::ComputePass pass = encoder.begin_compute_pass(descriptor);
  pass.set_pipeline(pipeline.value());
  pass.set_bind_group(0, group_0.value());
  // Group 1 holds the view uniform at a dynamic offset, which picks this view's entry in the
  // shared buffer.
  pass.set_bind_group(1, common.value(), {&view_offset, 1});
  pass.dispatch_workgroups(workgroups[0], workgroups[1], 1);
  pass.end();
}

}  // namespace ssao_node

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> SsaoNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, ViewQuery view, const kelvra_ecs::World& world) const {
  using ssao_node::PREPROCESS_DEPTH_WORKGROUP_PIXELS;
  using ssao_node::WORKGROUP_PIXELS;
  const auto& [camera, pipeline_id, bind_groups, view_uniform] = view;

  const auto& pipelines = world.resource<SsaoPipelines>();
  const auto& pipeline_cache = world.resource<kelvra_render::render_resource::PipelineCache>();
  const auto* preprocess_depth = pipeline_cache.get_compute_pipeline(pipelines.preprocess_depth_pipeline);
  const auto* spatial_denoise = pipeline_cache.get_compute_pipeline(pipelines.spatial_denoise_pipeline);
  const auto* occlusion = pipeline_cache.get_compute_pipeline(pipeline_id.id);
  // If the cache has no pipeline to give, the view is skipped for this run and the node still
  // reports success. Leaving here, before anything is recorded, also means no debug group stays
  // open.
  if (preprocess_depth == nullptr || spatial_denoise == nullptr || occlusion == nullptr ||
      !camera.viewport_pixel_size) {
    return {};
  }
  const std::uint32_t width = camera.viewport_pixel_size->x;
  const std::uint32_t height = camera.viewport_pixel_size->y;
  // A 1280 x 640 viewport splits evenly into 80 x 40 groups of 16 pixels and 160 x 80 groups of 8.
  const std::array<std::uint32_t, 2> coarse{workgroups_for(width, PREPROCESS_DEPTH_WORKGROUP_PIXELS),
                                            workgroups_for(height, PREPROCESS_DEPTH_WORKGROUP_PIXELS)};
  const std::array<std::uint32_t, 2> fine{workgroups_for(width, WORKGROUP_PIXELS),
                                          workgroups_for(height, WORKGROUP_PIXELS)};

  auto recorder = render.diagnostic_recorder();
  const platform::gpu::CommandEncoder& encoder = render.command_encoder();
  encoder.push_debug_group(ssao_node::GROUP_LABEL);
  {
    auto span = recorder.time_span(encoder, ssao_node::GROUP_LABEL);
    const auto& common = bind_groups.common_bind_group;
    ssao_node::dispatch(encoder, "ssao_preprocess_depth", *preprocess_depth,
                        bind_groups.preprocess_depth_bind_group, common, view_uniform.offset, coarse);
    ssao_node::dispatch(encoder, "ssao", *occlusion, bind_groups.ssao_bind_group, common, view_uniform.offset,
                        fine);
    ssao_node::dispatch(encoder, "ssao_spatial_denoise", *spatial_denoise,
                        bind_groups.spatial_denoise_bind_group, common, view_uniform.offset, fine);
    // The span has to end before the debug group is popped, so that the two nest.
    std::move(span).end(encoder);
  }
  encoder.pop_debug_group();
  return {};
}

}  // namespace kelvra_pbr::ssao
