/*
 * Records the GPU work of a view's atmosphere in two render graph nodes. The first fills the four
 * lookup tables in one compute pass, where later dispatches sample what earlier ones wrote; the
 * second draws a fullscreen triangle that blends the sky into the view's colour target. Neither
 * makes bind groups or pipelines: they read the groups, offsets and pipeline ids found on the view
 * or in the world and look the pipelines up in the shared cache. While a needed pipeline is not
 * available a node records nothing and still returns success, so the frame goes on without that
 * step.
 */
#include "kelvra_pbr/atmosphere/node.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace kelvra_pbr::atmosphere {

namespace atmosphere_node {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

constexpr char LUTS_LABEL[] = "atmosphere_luts";  // NOLINT(modernize-avoid-c-arrays): a span name
constexpr char SKY_LABEL[] = "render_sky";        // NOLINT(modernize-avoid-c-arrays): a span name

// Texels a workgroup of the transmittance, sky-view and aerial-view shaders covers along each axis.
constexpr std::uint32_t TILE = 16;

// Rounds up, so a partly covered tile at the edge still gets a workgroup: 256 texels give 16, and
// 200 give 200 / 16 = 12 plus 1 for the remaining 8, so 13. Testing the remainder instead of
// adding 15 first keeps large sizes from overflowing. Zero texels give zero workgroups.
constexpr std::uint32_t tiles(std::uint32_t texels) noexcept {
  return texels / TILE + (texels % TILE != 0 ? 1 : 0);
}

// The number of offsets has to equal the number of dynamic buffers in the pipeline's layout for
// group 0; a mismatch is a validation error. Depth is fixed at one workgroup, for the 3D table
// too.
void dispatch(gpu::ComputePass& pass, const rr::ComputePipeline& pipeline, const rr::BindGroup& group,
              std::span<const std::uint32_t> offsets, std::uint32_t x, std::uint32_t y) {
  pass.set_pipeline(pipeline.value());
  pass.set_bind_group(0, group.value(), offsets);
  pass.dispatch_workgroups(x, y, 1);
}

}  // namespace atmosphere_node

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> AtmosphereLutsNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, ViewQuery view, const kelvra_ecs::World& world) const {
  namespace detail = atmosphere_node;
  const auto& [settings, bind_groups, atmosphere_index, settings_index, transforms, view_uniform, lights] =
      view;

  const auto& pipelines = world.resource<AtmosphereLutPipelines>();
  const auto& cache = world.resource<kelvra_render::render_resource::PipelineCache>();
  const auto* transmittance = cache.get_compute_pipeline(pipelines.transmittance_lut);
  const auto* multiscattering = cache.get_compute_pipeline(pipelines.multiscattering_lut);
  const auto* sky_view = cache.get_compute_pipeline(pipelines.sky_view_lut);
  const auto* aerial_view = cache.get_compute_pipeline(pipelines.aerial_view_lut);
  // All four or nothing: the sky-view and aerial-view shaders sample the first two tables, so
  // running a part of them would read tables not yet filled.
  if (transmittance == nullptr || multiscattering == nullptr || sky_view == nullptr || aerial_view == nullptr)
    return {};

  // Dynamic offsets in binding order: the atmosphere (0), the settings (1), the transforms (2),
  // the view (3) and the lights (4), each table's layout taking the ones it binds.
  const std::array<std::uint32_t, 2> base{atmosphere_index.index, settings_index.index};
  // The order follows the binding numbers, not the order in which a bind group lists its entries.
  const std::array<std::uint32_t, 5> sky{atmosphere_index.index, settings_index.index, transforms.index,
                                         view_uniform.offset, lights.offset};
  // The aerial-view layout has no binding 2, so the transforms offset is left out and the view's
  // offset moves up to third place. Passing the `sky` array here would be one offset too many.
  const std::array<std::uint32_t, 4> aerial{atmosphere_index.index, settings_index.index, view_uniform.offset,
                                            lights.offset};

  const auto recorder = render.diagnostic_recorder();
  platform::gpu::ComputePassDescriptor descriptor;
  descriptor.label = detail::LUTS_LABEL;
  platform::gpu::ComputePass pass = render.command_encoder().begin_compute_pass(descriptor);
  auto span = recorder.pass_span(pass, detail::LUTS_LABEL);
  using detail::tiles;
  // The order of the dispatches matters: multiscattering samples the transmittance table, and the
  // two after it sample both. Each dispatch is its own usage scope, so a table may be written by
  // one and sampled by the next within the same pass.
  detail::dispatch(pass, *transmittance, bind_groups.transmittance_lut, base,
                   tiles(settings.transmittance_lut_size.x), tiles(settings.transmittance_lut_size.y));
  // One 64-invocation workgroup per texel.
  detail::dispatch(pass, *multiscattering, bind_groups.multiscattering_lut, base,
                   settings.multiscattering_lut_size.x, settings.multiscattering_lut_size.y);
  detail::dispatch(pass, *sky_view, bind_groups.sky_view_lut, sky, tiles(settings.sky_view_lut_size.x),
                   tiles(settings.sky_view_lut_size.y));
  // The slices are walked inside each invocation.
  detail::dispatch(pass, *aerial_view, bind_groups.aerial_view_lut, aerial,
                   tiles(settings.aerial_view_lut_size.x), tiles(settings.aerial_view_lut_size.y));
  // The span is closed through the pass, so this has to come before `pass.end()`.
  std::move(span).end(pass);
  pass.end();
  return {};
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> RenderSkyNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, ViewQuery view, const kelvra_ecs::World& world) const {
  namespace detail = atmosphere_node;
  const auto& [bind_groups, target, atmosphere_index, settings_index, transforms, view_uniform, lights,
               pipeline_id] = view;

  const auto& cache = world.resource<kelvra_render::render_resource::PipelineCache>();
  const auto* pipeline = cache.get_render_pipeline(pipeline_id.id);
  // The view keeps what the opaque pass drew, with no sky blended in.
  if (pipeline == nullptr) return {};

  const auto recorder = render.diagnostic_recorder();
  platform::gpu::RenderPassDescriptor descriptor;
  descriptor.label = detail::SKY_LABEL;
  // Loaded, as the opaque pass drew into it before: only its first use in a frame clears.
  descriptor.color_attachments.emplace_back(target.get_color_attachment());
  auto pass = render.begin_tracked_render_pass(descriptor);
  auto span = recorder.pass_span(pass, detail::SKY_LABEL);
  pass.set_render_pipeline(*pipeline);
  // The sky layout binds all five records, so it takes the full set of offsets in binding order.
  const std::array<std::uint32_t, 5> offsets{atmosphere_index.index, settings_index.index, transforms.index,
                                             view_uniform.offset, lights.offset};
  pass.set_bind_group(0, bind_groups.render_sky, offsets);
  // Three vertices and one instance, with no vertex buffer bound: the fullscreen vertex stage
  // makes the positions from the vertex index.
  pass.draw(0, 3, 0, 1);
  std::move(span).end(pass);
  return {};
}

}  // namespace kelvra_pbr::atmosphere
