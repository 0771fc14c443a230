/*
 * Times depth downsampling on the GPU and, as a yardstick, a plain copy of the same depth texture
 * into a buffer. Both benchmarks call env for a device and a cleared depth texture, and report an
 * error and stop if there is none. Pipelines, pyramid, bind group and buffer are built before the
 * timed loop, so an iteration holds only recording, submission and the wait for the GPU.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <utility>

#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include "kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/pipeline.hpp"
#include "render_test_support.hpp"

// On the software Vulkan driver: one depth downsampling pass of a 1920 x 1080 depth buffer, both
// of its phases (the first over 30 x 17 workgroups, then the one workgroup of the second, for a
// 960 x 540 pyramid of 10 mips), single-sample and with 4 samples, against a copy of the
// single-sample depth into a buffer (every depth texel read once and written once, the least a
// pass over the depth costs). Each iteration records the engine's downsampling into a frame's
// render context, submits its command buffers and waits for the GPU.
//
// The figure is one pass. A frame of a culled view records two, at EarlyDownsampleDepth and at
// LateDownsampleDepth, so its downsampling costs about twice what this reports.
namespace downsample_depth_bench {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace support = kelvra_core_pipeline::render_test_support;
namespace mip = kelvra_core_pipeline::experimental::mip_generation;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;

// Owns what a benchmark uses until it returns. Members are destroyed in reverse order, so the
// depth texture and the texture cache go before the device.
struct Env {
  support::TestRenderDevice gpu;
  kelvra_render::texture::texture_cache::TextureCache textures;
  gpu::Texture depth;
};

// Returns nullopt when the support code yields no device. Otherwise the depth texture is already
// cleared, with the clear submitted ahead of any work the caller sends to the same queue.
std::optional<Env> env(std::uint32_t samples) {
  auto made = support::vulkan_culling_render_device();
  if (!made) return std::nullopt;
  gpu::TextureDescriptor descriptor;
  descriptor.label = "depth";
  descriptor.size = {WIDTH, HEIGHT, 1};
  descriptor.sample_count = samples;
  descriptor.format = gpu::TextureFormat::Depth32Float;
  // One usage for each role: the clear below renders to it, the downsampling binds it, and the
  // copy benchmark reads from it.
  descriptor.usage =
      gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_SRC;
  gpu::Texture depth = made->device.gpu_device().create_texture(descriptor);
  gpu::RenderPassDescriptor clear;
  // A pass without draws is enough to fill the texture through its load operation. Store keeps the
  // 0.25 for the passes that read it later.
  clear.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
      depth.create_view({}), gpu::Operations<float>{gpu::LoadOp<float>::clear(0.25F), gpu::StoreOp::Store},
      std::nullopt};
  const gpu::CommandEncoder encoder = made->device.gpu_device().create_command_encoder();
  encoder.begin_render_pass(clear).end();
  made->queue.value().submit(encoder.finish());
  // The device and queue are moved out only here, after their last use through made.
  return Env{std::move(*made), {}, std::move(depth)};
}

void BM_DownsampleDepth1920x1080(benchmark::State& state) {
  const auto samples = static_cast<std::uint32_t>(state.range(0));
  auto made = env(samples);
  if (!made) {
    state.SkipWithError("no Vulkan driver with push constants");
    return;
  }
  const auto& device = made->gpu.device;
  const ShaderHandle shader(platform::base::Uuid::from_u128(0x057E01));
  // The shader is registered under the handle's id before the pipelines that refer to it are
  // queued and processed.
  made->gpu.cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(mip::downsample_depth_shader_source(),
                                                                           "downsample_depth.wgsl"));
  // This one flag selects both the bind group layout and the pipeline key, so the two always agree
  // on whether the depth is multisampled.
  const bool multisample = samples > 1;
  const mip::DownsampleDepthPipeline pipeline{mip::create_downsample_depth_bind_group_layout(device, multisample),
                                              std::nullopt, shader};
  const std::uint8_t key = multisample ? mip::DownsampleDepthPipelineKey::MULTISAMPLE : 0;
  // The two phases are separate pipelines from one description: their keys differ only in
  // SECOND_PHASE, and both carry MULTISAMPLE when samples is 4.
  const auto first_id = made->gpu.cache.queue_compute_pipeline(pipeline.specialize({key}));
  const auto second_id = made->gpu.cache.queue_compute_pipeline(
      pipeline.specialize({static_cast<std::uint8_t>(key | mip::DownsampleDepthPipelineKey::SECOND_PHASE)}));
  // Queuing only hands back ids; the pipelines are looked up after the queue has been processed,
  // and a null pointer means that one is not available.
  made->gpu.cache.process_queue();
  const rr::ComputePipeline* first = made->gpu.cache.get_compute_pipeline(first_id);
  const rr::ComputePipeline* second = made->gpu.cache.get_compute_pipeline(second_id);
  if (first == nullptr || second == nullptr) {
    state.SkipWithError("the downsampling pipelines were not made");
    return;
  }
  const rr::TextureView dummy =
      mip::create_depth_pyramid_dummy_texture(device, "depth pyramid dummy texture", "depth pyramid dummy texture view");
  const auto made_pyramid = mip::ViewDepthPyramid::create(
      device, made->textures, dummy, WIDTH, HEIGHT, "view depth pyramid texture", "view depth pyramid texture view");
  if (!made_pyramid) {
    state.SkipWithError("the depth pyramid was not made");
    return;
  }
  const mip::ViewDepthPyramid& pyramid = *made_pyramid;
  const gpu::Device& gpu_device = device.gpu_device();
  gpu::BindGroupDescriptor group;
  group.layout = pipeline.bind_group_layout.value;
  group.entries.push_back({0, made->depth.create_view({})});
  // Binding 0 is the full-size depth and mip level n goes to binding n + 1. The sampler sits at
  // 13, so there is room for at most 12 mips before the numbers collide.
  for (std::uint32_t mip_level = 0; mip_level < mip::DEPTH_PYRAMID_MIP_BINDINGS; ++mip_level)
    group.entries.push_back({mip_level + 1, pyramid.mips[mip_level].value()});
  group.entries.push_back({13, gpu_device.create_sampler({})});
  const rr::BindGroup bind_group(gpu_device.create_bind_group(group));
  const gpu::Queue& queue = made->gpu.queue.value();
  for (auto _ : state) {
    // A new context for each iteration, because finish below is called on the moved-from-here
    // context and gives up its command buffers.
    kelvra_render::renderer::RenderContext render(device, std::nullopt);
    pyramid.downsample_depth("downsample depth", render, WIDTH, HEIGHT, bind_group, *first, *second);
    // The wait after this submission puts the GPU's work inside the timed iteration and stops
    // iterations from piling up in the queue.
    queue.submit(std::move(render).finish().command_buffers);
    (void)gpu_device.poll(gpu::PollType::Wait);
  }
  // Counts pixels, not samples: 1920 * 1080 = 2073600 for each iteration, with 4 samples as well
  // as with 1. The cast comes first so that the product is formed in 64 bits.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
// Each Arg becomes state.range(0), the sample count. Wall-clock time is used because the benchmark
// thread spends much of an iteration waiting, which its CPU time would not show.
BENCHMARK(BM_DownsampleDepth1920x1080)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyDepth1920x1080(benchmark::State& state) {
  auto made = env(1);
  if (!made) {
    state.SkipWithError("no Vulkan driver with push constants");
    return;
  }
  const gpu::Device& gpu_device = made->gpu.device.gpu_device();
  // Four bytes for each Depth32Float texel: 1920 * 1080 * 4 = 8294400. Starting from a 64-bit
  // WIDTH keeps the whole product in 64 bits.
  const gpu::Buffer buffer = gpu_device.create_buffer(
      {"depth copy", std::uint64_t{WIDTH} * HEIGHT * 4, gpu::BufferUsages::COPY_DST, false});
  for (auto _ : state) {
    const gpu::CommandEncoder encoder = gpu_device.create_command_encoder();
    gpu::TexelCopyTextureInfo source;
    source.texture = made->depth;
    source.aspect = gpu::TextureAspect::DepthOnly;
    gpu::TexelCopyBufferInfo destination;
    destination.buffer = buffer;
    // Rows are tightly packed at 1920 * 4 = 7680 bytes. That is 30 * 256, so a 256-byte row
    // alignment needs no padding; another WIDTH might, and the buffer size would then have to grow
    // too.
    destination.layout.bytes_per_row = WIDTH * 4;
    destination.layout.rows_per_image = HEIGHT;
    encoder.copy_texture_to_buffer(source, destination, {WIDTH, HEIGHT, 1});
    made->gpu.queue.value().submit(encoder.finish());
    (void)gpu_device.poll(gpu::PollType::Wait);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_CopyDepth1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace downsample_depth_bench
