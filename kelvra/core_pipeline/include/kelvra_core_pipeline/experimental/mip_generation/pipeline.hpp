#pragma once

// The four compute pipelines of depth downsampling (single-sample or multisampled depth, first or
// second phase), their sampler, each view's bind group, and the recording of one view's passes.
// Present only on devices whose GPU preprocessing can cull.

#include <cstdint>
#include <optional>
#include <string_view>

#include <kelvra_asset/handle.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_shader/shader.hpp>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs
namespace kelvra_render::renderer {
class RenderContext;
}  // namespace kelvra_render::renderer
namespace kelvra_render::render_resource {
class ComputePipeline;
struct ComputePipelineDescriptor;
}  // namespace kelvra_render::render_resource

namespace kelvra_core_pipeline::experimental::mip_generation {

struct ViewDepthPyramid;

// Render-world resource: "downsample_depth.wgsl", loaded by the plugin.
struct DownsampleDepthShader {
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
};

// The specialisation key: which depth input and which phase.
struct DownsampleDepthPipelineKey {
  // The depth input is multisampled.
  static constexpr std::uint8_t MULTISAMPLE = 1;
  // The pipeline runs the second phase (mips 6 to 11).
  static constexpr std::uint8_t SECOND_PHASE = 2;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept { return (bits & flag) == flag; }
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept { return bits; }
  friend constexpr bool operator==(DownsampleDepthPipelineKey, DownsampleDepthPipelineKey) noexcept = default;
};

// One pipeline of the set, as specialised through `SpecializedComputePipelines`.
struct DownsampleDepthPipeline {
  using Key = DownsampleDepthPipelineKey;

  kelvra_render::render_resource::BindGroupLayout bind_group_layout;
  // Absent until the pipeline is queued.
  std::optional<kelvra_render::render_resource::CachedComputePipelineId> pipeline_id;
  kelvra_asset::Handle<kelvra_shader::Shader> shader;

  // "downsample depth[ multisample] {first,second} phase pipeline": the layout, a 4-byte compute
  // push constant, MULTISAMPLE defined for a multisampled key, entry point
  // "downsample_depth_first" or "downsample_depth_second", workgroup memory not zeroed.
  [[nodiscard]] kelvra_render::render_resource::ComputePipelineDescriptor specialize(Key key) const;
};

// Render-world resource, made on the first frame on devices that cull on the GPU.
struct DownsampleDepthPipelines {
  DownsampleDepthPipeline first;
  DownsampleDepthPipeline second;
  DownsampleDepthPipeline first_multisample;
  DownsampleDepthPipeline second_multisample;
  // "depth pyramid sampler": clamp to edge, nearest; bound, never sampled.
  kelvra_render::render_resource::Sampler sampler;
};

// Render-world component on a view or subview: group 0 of both phases, rebuilt every frame.
struct ViewDownsampleDepthBindGroup {
  kelvra_render::render_resource::BindGroup bind_group;
};

// The compiled pipelines of one pair, both phases, for one kind of depth input.
struct DownsampleDepthPipelinePair {
  const kelvra_render::render_resource::ComputePipeline* first_phase = nullptr;
  const kelvra_render::render_resource::ComputePipeline* second_phase = nullptr;
};

// Both pairs, looked up once for a run of the node: a pair is absent until both of its pipelines
// are ready (a pyramid with only its first mips would look finished to readers), and both are
// absent without `DownsampleDepthPipelines` or a `PipelineCache`.
struct ReadyDownsampleDepthPipelines {
  std::optional<DownsampleDepthPipelinePair> single_sample;
  std::optional<DownsampleDepthPipelinePair> multisample;
};
[[nodiscard]] ReadyDownsampleDepthPipelines ready_downsample_depth_pipelines(const kelvra_ecs::World& world);

// Records the passes of one view (or subview) labelled with `node_label`'s text when the pair for
// `sample_count` is ready; records nothing otherwise.
void downsample_depth(std::string_view node_label, kelvra_render::renderer::RenderContext& render,
                      const ReadyDownsampleDepthPipelines& pipelines, const ViewDepthPyramid& pyramid,
                      const ViewDownsampleDepthBindGroup& bind_group, std::uint32_t width,
                      std::uint32_t height, std::uint32_t sample_count);

// The same, looking the pipelines up in `world` first.
void downsample_depth(std::string_view node_label, kelvra_render::renderer::RenderContext& render,
                      const kelvra_ecs::World& world, const ViewDepthPyramid& pyramid,
                      const ViewDownsampleDepthBindGroup& bind_group, std::uint32_t width,
                      std::uint32_t height, std::uint32_t sample_count);

}  // namespace kelvra_core_pipeline::experimental::mip_generation
