/*
 * Tests the downsampling shader in two stages: first as text that has to compose and validate,
 * then by running it on a Vulkan device and comparing its output with a reduction done on the CPU.
 * Both sides start from the same hash, written by `depth_of` and by the `DEPTH_FILL` shader, so no
 * depth has to be uploaded. `DownsampleDepthGpu` fills the depth and reads mips back,
 * `cpu_pyramid` works out the expected texels, and comparisons are exact. One GPU test drives the
 * pipelines by hand to control the mip count, the other goes through the render world's systems
 * and node.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/uuid.hpp>
#include <shadeloom/compose/composer.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/node.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/pipeline.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/systems.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "depth_pyramid_world.hpp"
#include "render_test_support.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/gpu.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::downsample_depth_shader_test {

using experimental::mip_generation::downsample_depth_shader_source;
using shader_test_support::compose;
using shader_test_support::expect_valid;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Capabilities = platform::shader::valid::Capabilities;

// For single-sample depth the name is left out instead of being set to false, so that variant
// composes exactly as with no definitions.
ShaderDefs defs_for(bool multisample) {
  ShaderDefs defs;
  if (multisample) defs.insert_or_assign("MULTISAMPLE", ShaderDefValue::Bool(true));
  return defs;
}

TEST(DownsampleDepthShader, ComposesValidatesAndPassesSpirvValWithAndWithoutMultisample) {
  // One composer serves both rounds, so the definitions of a variant must come from the call
  // alone. It is given the push constant capability, which the shader cannot validate without.
  auto composer = shader_test_support::shader_composer({}, Capabilities::PUSH_CONSTANT);
  for (const bool multisample : {false, true}) {
    const std::string name = multisample ? "downsample_depth with MULTISAMPLE" : "downsample_depth";
    const auto module = compose(composer, downsample_depth_shader_source(), "downsample_depth.wgsl",
                                defs_for(multisample));
    ASSERT_TRUE(module.has_value()) << name;
    // The names are looked up by index below, so the count must stop the test when it is wrong.
    // The order of the two entry points is fixed by this test as well.
    ASSERT_EQ(module->entry_points.size(), 2U) << name;
    EXPECT_EQ(module->entry_points[0].name, "downsample_depth_first");
    EXPECT_EQ(module->entry_points[1].name, "downsample_depth_second");
    for (const auto& entry : module->entry_points) {
      EXPECT_EQ(entry.workgroup_size[0], 256U) << name;
      EXPECT_EQ(entry.workgroup_size[1], 1U) << name;
      EXPECT_EQ(entry.workgroup_size[2], 1U) << name;
    }
    expect_valid(*module, name, Capabilities::PUSH_CONSTANT);
  }
}

TEST(DownsampleDepthShader, NeedsPushConstants) {
  // The composer must not validate here, or it would refuse the shader itself; the module has to
  // exist so that the validator can be called on it with no capabilities granted.
  auto composer = shadeloom::compose::Composer::non_validating();
  const auto module = composer.make_ir_module({downsample_depth_shader_source(), "downsample_depth.wgsl", {}, {}});
  ASSERT_TRUE(module.has_value());
  const auto without = platform::shader::valid::validate(*module);
  ASSERT_FALSE(without.has_value());
  // The message must name the capability, so that a module rejected for some unrelated reason does
  // not pass for the expected failure.
  EXPECT_NE(without.error().describe().find("PUSH_CONSTANT"), std::string::npos) << without.error().describe();
}

}  // namespace kelvra_core_pipeline::downsample_depth_shader_test

// ---- On the software rasteriser ----------------------------------------------------------------

namespace kelvra_core_pipeline::downsample_depth_shader_test {

namespace gpu = platform::gpu;
namespace mip_generation = experimental::mip_generation;
namespace oc = kelvra_render::experimental::occlusion_culling;
namespace rr = kelvra_render::render_resource;
using core_3d::graph::Node3d;
using kelvra_ecs::Entity;
using kelvra_render::batching::GpuPreprocessingLevel;
using kelvra_render::batching::GpuPreprocessingSupport;
using Module = platform::shader::ir::Module;

// The depth of sample `s` of texel (x, y) that the fill shader writes: a hash of the three, a
// multiple of 2^-24 in [0, 1), so the depth texture holds it exactly.
float depth_of(std::uint32_t x, std::uint32_t y, std::uint32_t s) {
  // These steps are the same as those in `DEPTH_FILL` and must stay so, constant for constant: the
  // CPU takes its expected values from here and the GPU from there. Both work in 32-bit unsigned
  // arithmetic that wraps, so the products agree.
  std::uint32_t h = (x * 0x9E3779B1U) ^ (y * 0x85EBCA77U) ^ (s * 0xC2B2AE3DU) ^ 0x5BD1E995U;
  h ^= h >> 15U;
  h *= 0x2C1B3C6DU;
  h ^= h >> 12U;
  h *= 0x297A2D39U;
  h ^= h >> 15U;
  // The shift leaves 24 bits, at most 16777215, which a float represents exactly; dividing by 2^24
  // changes the exponent alone. The largest result is 16777215 / 16777216, still below 1. Because
  // nothing is rounded, CPU and GPU values can be compared with `==`.
  return static_cast<float>(h >> 8U) / 16777216.0F;
}

// Writes `depth_of` into every sample of the depth target.
constexpr const char* DEPTH_FILL = R"(
#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput

@fragment
fn fragment(in: FullscreenVertexOutput, @builtin(sample_index) s: u32) -> @builtin(frag_depth) f32 {
    let x = u32(in.position.x);
    let y = u32(in.position.y);
    var h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (s * 0xC2B2AE3Du) ^ 0x5BD1E995u;
    h ^= h >> 15u;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12u;
    h *= 0x297A2D39u;
    h ^= h >> 15u;
    return f32(h >> 8u) / 16777216.0;
}
)";

// Copies one mip of the pyramid, read as a texture, into a buffer, rows packed tightly.
constexpr const char* MIP_READ = R"(
@group(0) @binding(0) var mip: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(8, 8, 1)
fn read_mip(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(mip);
    if (all(id.xy < size)) {
        out[id.y * size.x + id.x] = textureLoad(mip, id.xy, 0).x;
    }
}
)";

// One mip as rows of floats without padding, used both for the expected and for the read-back
// texels.
struct Level {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> texels;

  // Clamps a coordinate past the right or bottom edge to the last column or row, so a level must
  // not be empty. In a level of 1 x 1 the four reads of a block all give its single texel.
  [[nodiscard]] float at(std::uint32_t x, std::uint32_t y) const {
    return texels[std::size_t{std::min(y, height - 1)} * width + std::min(x, width - 1)];
  }
};

// The pyramid of a `width` x `height` depth of `samples` samples, reduced on the CPU: mip 0 (half
// the depth's size, rounded up) the minimum of each 2 x 2 block of depth texels and their samples,
// every further mip (of the texture's mip size, the one below halved and rounded down) the minimum
// of the 2 x 2 texels below; reads past an edge are clamped to it.
std::vector<Level> cpu_pyramid(std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                               std::uint32_t mip_count) {
  // The samples of a texel are folded into their minimum first, so from here on the reduction is
  // the same for any sample count.
  Level depth{width, height, std::vector<float>(std::size_t{width} * height)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      float d = depth_of(x, y, 0);
      for (std::uint32_t s = 1; s < samples; ++s) d = std::min(d, depth_of(x, y, s));
      depth.texels[std::size_t{y} * width + x] = d;
    }
  }
  std::vector<Level> levels;
  const Level* below = &depth;
  // Subtracting the rounded-down half rounds up: 1921 - 960 = 961. The last column, x = 960, then
  // reads depth columns 1920 and 1921, and the second is clamped back to 1920.
  const std::uint32_t base_width = width - width / 2;
  const std::uint32_t base_height = height - height / 2;
  for (std::uint32_t mip = 0; mip < mip_count; ++mip) {
    // Sizes are shifted from the base and kept at 1 or more, as a texture's mips are. For 50 x 30,
    // mip 5 is 50 >> 5 = 1 wide, while 30 >> 5 = 0 is raised to 1.
    Level level{std::max(1U, base_width >> mip), std::max(1U, base_height >> mip), {}};
    level.texels.resize(std::size_t{level.width} * level.height);
    for (std::uint32_t y = 0; y < level.height; ++y) {
      for (std::uint32_t x = 0; x < level.width; ++x) {
        level.texels[std::size_t{y} * level.width + x] =
            std::min(std::min(below->at(2 * x, 2 * y), below->at(2 * x + 1, 2 * y)),
                     std::min(below->at(2 * x, 2 * y + 1), below->at(2 * x + 1, 2 * y + 1)));
      }
    }
    levels.push_back(std::move(level));
    // Adding a level may move the vector's storage and leave the old pointer dangling, so `below`
    // is set again after each `push_back` and is not used in between.
    below = &levels.back();
  }
  return levels;
}

// Takes the module by value and moves it into shared ownership, so a caller that has finished with
// it can hand it over without a copy.
gpu::ShaderModule shader_module(const gpu::Device& device, Module module, const char* label) {
  return device.create_shader_module(
      {label, gpu::ShaderSource::from_ir(std::make_shared<const Module>(std::move(module)))});
}

// The depth is rendered to by the fill and afterwards bound as a texture by the downsampling pass,
// hence both usages.
gpu::TextureDescriptor depth_descriptor(std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "depth";
  descriptor.size = {width, height, 1};
  descriptor.sample_count = samples;
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  return descriptor;
}

// Fills depth textures and reads pyramids back on a given device. It is built from the device and
// queue that the code under test uses, because textures cannot be shared between devices. Call
// `ready` before anything else.
class DownsampleDepthGpu {
 public:
  DownsampleDepthGpu(gpu::Device device, gpu::Queue queue) : device_(std::move(device)), queue_(std::move(queue)) {
    auto composer = shader_test_support::shader_composer({}, Capabilities::PUSH_CONSTANT);
    auto fill = compose(composer, DEPTH_FILL, "depth_fill.wgsl");
    auto fullscreen = compose(composer, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
    auto read = compose(composer, MIP_READ, "mip_read.wgsl");
    // A constructor has no result to report a failure with, so a shader that does not compose
    // leaves `ready_` false and the remaining members unset.
    if (!fill || !fullscreen || !read) return;
    fill_shader_ = shader_module(device_, std::move(*fill), "depth fill");
    fullscreen_shader_ = shader_module(device_, std::move(*fullscreen), "fullscreen");
    gpu::BindGroupLayoutDescriptor layout;
    layout.label = "mip read";
    // The format r32float cannot be filtered without an extra device feature, so the texture is
    // declared unfilterable; `textureLoad` in the shader needs no sampler anyway.
    layout.entries = {
        {0, gpu::ShaderStages::COMPUTE,
         gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2)},
        {1, gpu::ShaderStages::COMPUTE, gpu::BindingType::storage_buffer(false)},
    };
    read_layout_ = device_.create_bind_group_layout(layout);
    read_pipeline_ = device_.create_compute_pipeline(
        {"mip read", device_.create_pipeline_layout({"mip read", {read_layout_}, {}}),
         shader_module(device_, std::move(*read), "mip read"), "read_mip", {}});
    ready_ = true;
  }

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const gpu::Device& device() const { return device_; }
  [[nodiscard]] const gpu::Queue& queue() const { return queue_; }

  // A depth texture of `samples` samples that can be bound, every sample holding `depth_of`.
  [[nodiscard]] gpu::Texture filled_depth(std::uint32_t width, std::uint32_t height, std::uint32_t samples) const {
    const gpu::Texture depth = device_.create_texture(depth_descriptor(width, height, samples));
    fill(depth);
    return depth;
  }

  // Writes `depth_of` into every sample of `depth`.
  void fill(const gpu::Texture& depth) const {
    const std::uint32_t samples = depth.descriptor().sample_count;
    // The sample count is part of a pipeline and must match that of the attachment, so the
    // pipeline is built for each texture.
    gpu::RenderPipelineDescriptor pipeline;
    pipeline.label = "depth fill";
    pipeline.vertex.module = fullscreen_shader_;
    // Depth is written and the comparison passes regardless of what is stored, so the hash
    // replaces the cleared value in every covered sample.
    pipeline.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true,
                                                    gpu::CompareFunction::Always, {}, {}};
    pipeline.multisample.count = samples;
    // There are no colour targets; the fragment shader's result is the depth itself. Because it
    // reads `sample_index` it runs once per sample, which gives the samples of one texel different
    // depths.
    pipeline.fragment = gpu::FragmentState{fill_shader_, "fragment", {}, {}};
    const gpu::RenderPipeline fill = device_.create_render_pipeline(pipeline);

    gpu::RenderPassDescriptor pass;
    pass.label = "depth fill";
    // The clear value is 0, so a sample that the draw missed would pull the minimum of its block
    // down to 0 and show up as a mismatch.
    pass.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        depth.create_view({}), gpu::Operations<float>{gpu::LoadOp<float>::clear(0.0F), gpu::StoreOp::Store},
        std::nullopt};
    const gpu::CommandEncoder encoder = device_.create_command_encoder();
    {
      gpu::RenderPass render = encoder.begin_render_pass(pass);
      render.set_pipeline(fill);
      // Three vertices and no vertex buffer: the fullscreen shader derives one triangle covering
      // the target from the vertex index.
      render.draw(0, 3);
      render.end();
    }
    queue_.submit(encoder.finish());
  }

  // The first `mip_count` mips of `pyramid` (an r32float texture that can be bound), read on the
  // GPU; none when the read-back buffer does not map.
  [[nodiscard]] std::optional<std::vector<Level>> read_pyramid(const gpu::Texture& pyramid,
                                                               std::uint32_t mip_count) const {
    std::vector<gpu::TextureView> mips;
    for (std::uint32_t mip = 0; mip < mip_count; ++mip) {
      gpu::TextureViewDescriptor view;
      view.base_mip_level = mip;
      // With a single level in the view, `textureDimensions` in `MIP_READ` answers the size of
      // that mip, and level 0 of the view is the mip itself.
      view.mip_level_count = 1;
      mips.push_back(pyramid.create_view(view));
    }
    const gpu::Extent3d size = pyramid.descriptor().size;
    return read_mips(mips, size.width, size.height);
  }

  // The texels of `mips`, single-mip views of a pyramid whose mip 0 is `width` x `height`, read on
  // the GPU; none when the read-back buffer does not map.
  [[nodiscard]] std::optional<std::vector<Level>> read_mips(const std::vector<gpu::TextureView>& mips,
                                                            std::uint32_t width, std::uint32_t height) const {
    const auto mip_count = static_cast<std::uint32_t>(mips.size());
    std::vector<Level> levels;
    std::vector<std::uint64_t> offsets;
    std::uint64_t total = 0;
    for (std::uint32_t mip = 0; mip < mip_count; ++mip) {
      Level level{std::max(1U, width >> mip), std::max(1U, height >> mip), {}};
      offsets.push_back(total);
      // Each mip starts at a multiple of 256 bytes, the default alignment for the offset of a
      // storage buffer binding. A mip of 50 x 30 takes 6000 bytes and is padded to 6144, so the
      // next one begins there.
      total += (std::uint64_t{level.width} * level.height * 4 + 255) / 256 * 256;
      levels.push_back(std::move(level));
    }
    const gpu::Buffer out = device_.create_buffer(
        {"mip texels", total, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
    // A buffer that can be mapped for reading may otherwise only be a copy destination, so the
    // shader writes to `out` and the result is copied over here.
    const gpu::Buffer readback = device_.create_buffer(
        {"mip read back", total, gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ, false});
    const gpu::CommandEncoder encoder = device_.create_command_encoder();
    {
      gpu::ComputePass pass = encoder.begin_compute_pass({"mip read", std::nullopt});
      pass.set_pipeline(read_pipeline_);
      for (std::uint32_t mip = 0; mip < mip_count; ++mip) {
        // The binding covers the texels without the padding, so its array length is that of the
        // mip.
        const std::uint64_t bytes = std::uint64_t{levels[mip].width} * levels[mip].height * 4;
        const gpu::BindGroup group = device_.create_bind_group(
            {"mip read", read_layout_, {{0, mips[mip]}, {1, gpu::BufferBinding{out, offsets[mip], bytes}}}});
        pass.set_bind_group(0, group);
        // Rounded up to whole groups of 8 x 8: a mip of 50 x 30 gets 7 x 4 groups, covering 56 x
        // 32. The shader's bounds check discards the invocations beyond the edge, which would
        // otherwise write into the following row.
        pass.dispatch_workgroups((levels[mip].width + 7) / 8, (levels[mip].height + 7) / 8);
      }
      pass.end();
    }
    // The copy is recorded after the pass has ended, since an encoder accepts no other commands
    // while a pass is open.
    encoder.copy_buffer_to_buffer(out, 0, readback, 0, total);
    queue_.submit(encoder.finish());
    const auto bytes = platform::testing::read_mapped(device_, readback);
    if (!bytes) return std::nullopt;
    for (std::uint32_t mip = 0; mip < mip_count; ++mip) {
      levels[mip].texels.resize(std::size_t{levels[mip].width} * levels[mip].height);
      // The rows are packed tightly on both sides, so a mip is copied in one piece from its padded
      // offset.
      std::memcpy(levels[mip].texels.data(), bytes->data() + offsets[mip], levels[mip].texels.size() * 4);
    }
    return levels;
  }

 private:
  gpu::Device device_;
  gpu::Queue queue_;
  gpu::ShaderModule fill_shader_;
  gpu::ShaderModule fullscreen_shader_;
  gpu::BindGroupLayout read_layout_;
  gpu::ComputePipeline read_pipeline_;
  bool ready_ = false;
};

// The number of mips of the pyramid of a `width` x `height` depth: that of its halved size.
std::uint32_t mip_count_of(std::uint32_t width, std::uint32_t height) {
  // For 100 x 60 the halved sides are 50 and 30; 50 has 6 bits, so there are 6 mips. For 1 x 1 it
  // is a single mip.
  const std::uint32_t longest = std::max(width - width / 2, height - height / 2);
  return static_cast<std::uint32_t>(std::bit_width(longest));
}

// How many texels of `gpu` differ from `cpu`, with the first few named in `report`.
std::size_t count_mismatches(const std::vector<Level>& cpu, const std::vector<Level>& gpu_levels,
                             std::string& report) {
  // Walks the expected levels and indexes the other side with their widths, so `gpu_levels` must
  // hold at least as many mips of the same sizes.
  std::size_t wrong = 0;
  for (std::size_t mip = 0; mip < cpu.size(); ++mip) {
    for (std::uint32_t y = 0; y < cpu[mip].height; ++y) {
      for (std::uint32_t x = 0; x < cpu[mip].width; ++x) {
        const float want = cpu[mip].texels[std::size_t{y} * cpu[mip].width + x];
        const float got = gpu_levels[mip].texels[std::size_t{y} * cpu[mip].width + x];
        // Exact comparison is right here, since a minimum picks one of its inputs and computes
        // nothing new. A NaN read back would count as a mismatch.
        if (want == got) continue;
        // All mismatches are counted but just the first eight are described, which keeps the
        // report short when a whole mip is wrong.
        if (++wrong <= 8) report += fmt::format(" mip {} ({}, {}): {} not {};", mip, x, y, got, want);
      }
    }
  }
  return wrong;
}

struct DepthCase {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t samples;
};

// The sizes of the issue, and two where nearly every read is clamped.
constexpr std::array<DepthCase, 8> DEPTH_CASES{{
    {1, 1, 1},
    {3, 3, 4},
    {64, 64, 1},
    {64, 64, 4},
    {100, 60, 1},
    {100, 60, 4},
    {1921, 1081, 1},
    {1921, 1081, 4},
}};

}  // namespace kelvra_core_pipeline::downsample_depth_shader_test

namespace kelvra_core_pipeline::downsample_depth_shader_test {

// The two single-sample pipelines, specialised as the engine does and compiled by `cache`.
struct PipelinePair {
  rr::BindGroupLayout layout;
  const rr::ComputePipeline* first = nullptr;
  const rr::ComputePipeline* second = nullptr;
};

PipelinePair single_sample_pipelines(render_test_support::TestRenderDevice& made) {
  const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0x0570d1));
  made.cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(downsample_depth_shader_source(),
                                                                      "downsample_depth.wgsl"));
  const mip_generation::DownsampleDepthPipeline pipeline{
      mip_generation::create_downsample_depth_bind_group_layout(made.device, false), std::nullopt, shader};
  // The key chooses the variant: 0 gives the first phase and `SECOND_PHASE` the second. Queueing
  // returns an id at once, and the pipeline is built when the queue is processed.
  const auto first = made.cache.queue_compute_pipeline(pipeline.specialize({0}));
  const auto second = made.cache.queue_compute_pipeline(
      pipeline.specialize({mip_generation::DownsampleDepthPipelineKey::SECOND_PHASE}));
  // Both lookups below need this to have run. The pointers are handed on unchecked, and the test
  // asserts that neither is null.
  made.cache.process_queue();
  return {pipeline.bind_group_layout, made.cache.get_compute_pipeline(first),
          made.cache.get_compute_pipeline(second)};
}

gpu::Texture pyramid_texture(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                             std::uint32_t mip_count, gpu::TextureUsages usage) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "pyramid";
  // Halved rounding up, by the same arithmetic as `cpu_pyramid`, so the levels on both sides have
  // equal sizes.
  descriptor.size = {width - width / 2, height - height / 2, 1};
  descriptor.mip_level_count = mip_count;
  descriptor.format = gpu::TextureFormat::R32Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING | usage;
  return device.create_texture(descriptor);
}

// The shader writes the levels below the pushed mip count and leaves the others as they were: a
// 256 x 256 depth into a pyramid texture of 8 mips, each holding 7.0 before the pass, recorded by
// `ViewDepthPyramid::downsample_depth` with a mip count below the texture's.
TEST(DownsampleDepthShaderOnLavapipe, WritesOnlyTheMipsBelowThePushedCount) {
  // Without a driver the test is skipped, but a driver whose device cannot support culling is a
  // failure, so the test cannot silently stop running on machines that have one.
  if (!render_test_support::vulkan_render_device()) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto made = render_test_support::vulkan_culling_render_device();
  ASSERT_TRUE(made.has_value()) << "the software rasteriser lacks what culling needs";
  const DownsampleDepthGpu gpu_(made->device.gpu_device(), made->queue.value());
  ASSERT_TRUE(gpu_.ready());
  // Collects validation errors from here to the matching pop at the end, among them those of the
  // passes recorded in the loop.
  gpu_.device().push_error_scope(gpu::ErrorFilter::Validation);
  const PipelinePair pipelines = single_sample_pipelines(*made);
  ASSERT_NE(pipelines.first, nullptr);
  ASSERT_NE(pipelines.second, nullptr);
  constexpr std::uint32_t SIDE = 256;
  // A depth of 256 has a mip 0 of 128, and 128 needs 8 bits, so these are the mips down to 1 x 1.
  constexpr std::uint32_t MIPS = 8;
  const gpu::Texture depth = gpu_.filled_depth(SIDE, SIDE, 1);
  const rr::TextureView depth_view = or_panic(rr::Texture(rr::TextureId::next(), depth).create_view({}));
  const rr::TextureView dummy = mip_generation::create_depth_pyramid_dummy_texture(
      made->device, "depth pyramid dummy texture", "depth pyramid dummy texture view");
  // This texture is made for its descriptor alone; each round creates its own from it. `COPY_DST`
  // allows the initial contents to be uploaded.
  const gpu::TextureDescriptor descriptor =
      pyramid_texture(gpu_.device(), SIDE, SIDE, MIPS, gpu::TextureUsages::COPY_DST).descriptor();
  const auto cpu = cpu_pyramid(SIDE, SIDE, 1, MIPS);
  std::size_t texels = 0;
  for (const Level& level : cpu) texels += level.texels.size();
  // The value 7.0 lies outside the range of `depth_of`, so a texel holding it cannot have been
  // written by the shader. The vector covers all mips one after another, 128 x 128 + 64 x 64 + ...
  // + 1 = 21845 texels.
  const std::vector<float> before(texels, 7.0F);
  // Each count is below the texture's 8 mips, so every round has at least one mip that must remain
  // untouched.
  for (const std::uint32_t count : {1U, 3U, 6U, 7U}) {
    SCOPED_TRACE(fmt::format("mip count {}", count));
    const rr::Texture texture(rr::TextureId::next(),
                              gpu_.device().create_texture_with_data(
                                  gpu_.queue(), descriptor, gpu::TextureDataOrder::MipMajor,
                                  {reinterpret_cast<const std::uint8_t*>(before.data()), before.size() * 4}));
    // Every mip of the texture is bound, so the shader could write past `count`.
    const auto mip_view = [&](std::uint32_t mip) {
      gpu::TextureViewDescriptor view;
      view.base_mip_level = mip;
      view.mip_level_count = 1;
      // Beyond the texture's last mip there is nothing to view, so the remaining bindings of the
      // layout are filled with the dummy.
      return mip < MIPS ? or_panic(texture.create_view(view)) : dummy;
    };
    // Expands the index sequence into one initialiser with a view per binding, so the array never
    // holds views that have not been set.
    const auto mips = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<rr::TextureView, mip_generation::DEPTH_PYRAMID_MIP_BINDINGS>{
          mip_view(static_cast<std::uint32_t>(I))...};
    }(std::make_index_sequence<mip_generation::DEPTH_PYRAMID_MIP_BINDINGS>{});
    // Put together by hand in order to pair the texture with a smaller count; a pyramid made by
    // the engine's own path would carry the count that follows from its size.
    const mip_generation::ViewDepthPyramid pyramid{or_panic(texture.create_view({})), mips, count};
    gpu::BindGroupDescriptor group;
    group.label = "downsample depth bind group";
    group.layout = pipelines.layout.value;
    group.entries.push_back({0, depth_view.value()});
    for (std::uint32_t mip = 0; mip < mips.size(); ++mip)
      group.entries.push_back({mip + 1, mips[mip].value()});
    group.entries.push_back({13, gpu_.device().create_sampler({})});
    const rr::BindGroup bind_group(gpu_.device().create_bind_group(group));
    kelvra_render::renderer::RenderContext render(made->device, std::nullopt);
    // The size passed is that of the depth, 256 x 256, and not that of mip 0.
    pyramid.downsample_depth("downsample depth", render, SIDE, SIDE, bind_group, *pipelines.first,
                             *pipelines.second);
    gpu_.queue().submit(std::move(render).finish().command_buffers);
    // All 8 mips are read, including those past `count`, because their being unchanged is half of
    // what is tested.
    const auto levels = gpu_.read_pyramid(texture.value(), MIPS);
    ASSERT_TRUE(levels.has_value());
    for (std::uint32_t mip = 0; mip < MIPS; ++mip) {
      if (mip < count) {
        EXPECT_EQ((*levels)[mip].texels, cpu[mip].texels) << "mip " << mip;
      } else {
        EXPECT_EQ((*levels)[mip].texels, std::vector<float>(cpu[mip].texels.size(), 7.0F)) << "mip " << mip;
      }
    }
  }
  const auto error = gpu_.device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
}

// A render world on the software rasteriser whose GPU preprocessing culls, with the depth pyramid's
// resources and systems, to run a frame of them and the early downsampling node for one view.
class PyramidWorld : public depth_pyramid_world::DepthPyramidWorld {
 public:
  // Runs the schedule once before there are any views, so that the downsampling pipelines are
  // queued, and then has the cache build them. The systems that prepare pyramids and bind groups
  // wait for those pipelines, so a later `run_render` can do its work at the first attempt.
  explicit PyramidWorld(render_test_support::TestRenderDevice gpu)
      : DepthPyramidWorld(std::move(gpu), GpuPreprocessingLevel::WithCulling) {
    run_render();
    world.resource_mut<rr::PipelineCache>().process_queue();
  }

  [[nodiscard]] const gpu::Device& device() const {
    return world.resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  }

  // A culled view over `depth`, whose size is its viewport's.
  Entity view(const gpu::Texture& depth) {
    kelvra_render::view::ExtractedView extracted;
    // The pyramid is sized from the viewport, so it has to match the depth exactly for the
    // reduction to cover the whole texture.
    extracted.viewport = {0, 0, depth.descriptor().size.width, depth.descriptor().size.height};
    const rr::Texture texture(rr::TextureId::next(), depth);
    rr::TextureView view = or_panic(texture.create_view({}));
    return world
        .spawn(std::tuple{extracted, oc::OcclusionCulling{},
                          kelvra_render::view::ViewDepthTexture(
                              kelvra_render::texture::CachedTexture{texture, std::move(view)}, 0.0F)})
        .id();
  }

  // Prepares the pyramids and bind groups, records the early downsampling node for `view` and
  // submits what it recorded; answers how many command buffers that was.
  std::size_t downsample(Entity view) {
    // The node needs the pyramid and bind group that this run gives the view, so it comes first.
    // The node itself is constructed afresh on each call.
    run_render();
    mip_generation::DownsampleDepthNode node(Node3d(Node3d::EarlyDownsampleDepth), world);
    const auto finished = render_test_support::run_view_node(node, world, view);
    world.resource<kelvra_render::renderer::RenderQueue>().value().submit(finished.command_buffers);
    // Lets the test tell a recorded pass from a node that found nothing to do, which would leave
    // the pyramid unwritten.
    return finished.command_buffers.size();
  }
};

// Through the depth pyramid's own pipelines, bind groups and node: every texel of every mip of the
// pyramid equals the CPU reduction, for single-sample and 4-sample depth.
TEST(DownsampleDepthShaderOnLavapipe, EveryPyramidTexelIsTheMinimumOfItsBlock) {
  if (!render_test_support::vulkan_render_device()) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto made = render_test_support::vulkan_culling_render_device();
  ASSERT_TRUE(made.has_value()) << "the software rasteriser lacks what culling needs";
  PyramidWorld render(std::move(*made));
  ASSERT_NE(render.world.get_resource<mip_generation::DownsampleDepthPipelines>(), nullptr);
  // Shares the world's device and queue, so the textures filled here can be bound by its systems,
  // and submissions take effect in the order they are made.
  const DownsampleDepthGpu gpu_(render.device(), render.world.resource<kelvra_render::renderer::RenderQueue>().value());
  ASSERT_TRUE(gpu_.ready());
  render.device().push_error_scope(gpu::ErrorFilter::Validation);
  for (const DepthCase& c : DEPTH_CASES) {
    SCOPED_TRACE(fmt::format("{} x {}, {} samples", c.width, c.height, c.samples));
    const gpu::Texture depth = render.device().create_texture(depth_descriptor(c.width, c.height, c.samples));
    // The fill is submitted before `downsample` submits its own work to the same queue, so the
    // depth is complete when the shader reads it.
    gpu_.fill(depth);
    const Entity view = render.view(depth);
    EXPECT_EQ(render.downsample(view), 1U);
    const auto* pyramid = render.world.get<mip_generation::ViewDepthPyramid>(view);
    ASSERT_NE(pyramid, nullptr);
    // Checked before the views are collected, since the count bounds the loop below. The widest
    // case halves to 961 and has 10 mips.
    ASSERT_EQ(pyramid->mip_count, mip_count_of(c.width, c.height));
    std::vector<gpu::TextureView> mips;
    for (std::uint32_t mip = 0; mip < pyramid->mip_count; ++mip) mips.push_back(pyramid->mips[mip].value());
    // Reads through the very views that the pyramid binds for the shader, so a view of the wrong
    // mip would be noticed as well.
    const auto levels = gpu_.read_mips(mips, c.width - c.width / 2, c.height - c.height / 2);
    ASSERT_TRUE(levels.has_value());
    const auto cpu = cpu_pyramid(c.width, c.height, c.samples, pyramid->mip_count);
    std::string report;
    // The count is evaluated first and fills `report`; the streamed text is put together
    // afterwards, when the expectation has failed.
    EXPECT_EQ(count_mismatches(cpu, *levels, report), 0U) << report;
    // Removes the view so that the next run of the schedule does not prepare a pyramid for it
    // again.
    render.world.despawn(view);
  }
  const auto error = render.device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
}

}  // namespace kelvra_core_pipeline::downsample_depth_shader_test
