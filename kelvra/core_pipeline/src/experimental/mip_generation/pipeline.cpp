/*
 * Describes the downsampling compute pipelines, finds out which of them are ready and picks the
 * pair that suits a depth texture. DownsampleDepthPipeline::specialize maps a key to a descriptor,
 * varying by sample type and phase. At render time, ready_downsample_depth_pipelines gathers the
 * usable pairs from the pipeline cache, and downsample_depth chooses one by sample count and
 * passes it to the pyramid. A pair counts as ready only as a whole, so a pyramid is never left
 * with just its first phase done for want of the second pipeline.
 */
#include "kelvra_core_pipeline/experimental/mip_generation/pipeline.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// Two independent flags give four variants. With both set, the label reads "downsample depth
// multisample second phase pipeline", the MULTISAMPLE define is on and the entry point is
// downsample_depth_second.
rr::ComputePipelineDescriptor DownsampleDepthPipeline::specialize(Key key) const {
  const bool multisample = key.contains(Key::MULTISAMPLE);
  const bool second_phase = key.contains(Key::SECOND_PHASE);
  std::string label = "downsample depth";
  if (multisample) label += " multisample";
  label += second_phase ? " second phase" : " first phase";
  label += " pipeline";

  rr::ComputePipelineDescriptor descriptor;
  descriptor.label = std::move(label);
  // bind_group_layout belongs to this object and isn't chosen by the key, so a MULTISAMPLE key has
  // to be used on an object whose layout was made for multisampled depth.
  descriptor.layout = {bind_group_layout};
  // Four bytes at offset 0 hold the mip count that ViewDepthPyramid::downsample_depth pushes; the
  // two sizes have to change together.
  descriptor.push_constant_ranges = {gpu::PushConstantRange{gpu::ShaderStages::COMPUTE, 0, 4}};
  descriptor.shader = shader;
  if (multisample) descriptor.shader_defs.push_back(kelvra_shader::ShaderDefVal::Bool("MULTISAMPLE", true));
  descriptor.entry_point = second_phase ? "downsample_depth_second" : "downsample_depth_first";
  // Without zero initialisation, workgroup variables start out undefined, so the shader has to
  // write them before reading them.
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

namespace pipeline_detail {

// Gives a pair only if both pipelines have been assigned an id and the cache has both available.
// The result holds plain pointers to pipelines the cache owns, so it is meant for use right away
// and not for keeping across frames.
std::optional<DownsampleDepthPipelinePair> ready_pair(const rr::PipelineCache& cache,
                                                      const DownsampleDepthPipeline& first,
                                                      const DownsampleDepthPipeline& second) {
  if (!first.pipeline_id || !second.pipeline_id) return std::nullopt;
  const rr::ComputePipeline* first_phase = cache.get_compute_pipeline(*first.pipeline_id);
  const rr::ComputePipeline* second_phase = cache.get_compute_pipeline(*second.pipeline_id);
  if (first_phase == nullptr || second_phase == nullptr) return std::nullopt;
  return DownsampleDepthPipelinePair{first_phase, second_phase};
}

}  // namespace pipeline_detail

ReadyDownsampleDepthPipelines ready_downsample_depth_pipelines(const kelvra_ecs::World& world) {
  const auto* pipelines = world.get_resource<DownsampleDepthPipelines>();
  const auto* cache = world.get_resource<rr::PipelineCache>();
  // Before the pipelines resource has been inserted, both pairs come back empty and the callers
  // skip their work.
  if (pipelines == nullptr || cache == nullptr) return {};
  // The two pairs are judged separately, so single-sampled depth can be processed while the
  // multisample pipelines are still missing.
  return {pipeline_detail::ready_pair(*cache, pipelines->first, pipelines->second),
          pipeline_detail::ready_pair(*cache, pipelines->first_multisample, pipelines->second_multisample)};
}

void downsample_depth(std::string_view node_label, kelvra_render::renderer::RenderContext& render,
                      const ReadyDownsampleDepthPipelines& pipelines, const ViewDepthPyramid& pyramid,
                      const ViewDownsampleDepthBindGroup& bind_group, std::uint32_t width,
                      std::uint32_t height, std::uint32_t sample_count) {
  // A count of 4 selects the multisample pair, and 1 the single-sample pair. The choice has to
  // match how the depth texture was created, since the bind group was built for one kind.
  const std::optional<DownsampleDepthPipelinePair>& pair =
      sample_count >= 2 ? pipelines.multisample : pipelines.single_sample;
  // No compute pass is opened in this case, so the pyramid keeps its earlier contents.
  if (!pair) return;
  pyramid.downsample_depth(node_label, render, width, height, bind_group.bind_group, *pair->first_phase,
                           *pair->second_phase);
}

// Looks the pipelines up anew on each call, which suits a single pyramid. Code that handles
// several, as DownsampleDepthNode::run does, should fetch them once and use the overload above.
void downsample_depth(std::string_view node_label, kelvra_render::renderer::RenderContext& render,
                      const kelvra_ecs::World& world, const ViewDepthPyramid& pyramid,
                      const ViewDownsampleDepthBindGroup& bind_group, std::uint32_t width,
                      std::uint32_t height, std::uint32_t sample_count) {
  downsample_depth(node_label, render, ready_downsample_depth_pipelines(world), pyramid, bind_group, width,
                   height, sample_count);
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation
