/*
 * Builds one GPU environment of buffers, textures and WGSL shaders, then times whole frames drawn
 * through it by two different pipelines. Each benchmark makes its own environment, queues its
 * pipeline in that environment's cache, processes the queue, builds bind groups and calls the
 * shared frame function in the timed loop. That function uploads the counters, records one
 * three-vertex pass, submits it and blocks, so an iteration spans CPU recording and GPU execution.
 * If there is no Vulkan device, or the pipeline is missing from the cache, the benchmark skips
 * with a message.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include <kelvra_render/core_shader_libraries.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/resolve/pipeline.hpp"
#include "kelvra_core_pipeline/oit/shader_sources.hpp"
#include "oit_test_shaders.hpp"
#include "render_test_support.hpp"

// On the software Vulkan driver: the OIT resolve of a 1280 x 720 view with 8 layers, every pixel
// holding range(0) stored fragments, against a blit of a 1280 x 720 image (the plain fullscreen
// pass every pass of this kind costs at least). Both upload the 921,600 pixel counters first, since
// the resolve resets them.
namespace oit_resolve_bench {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace support = kelvra_core_pipeline::render_test_support;
namespace resolve = kelvra_core_pipeline::oit::resolve;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
constexpr std::uint32_t PIXELS = WIDTH * HEIGHT;
constexpr std::int32_t LAYERS = 8;

// Derives a fixed id from n, so the number used to register a shader also names it in a pipeline
// descriptor; n = 2 yields 0x01E002.
ShaderHandle shader(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x01E000 + n)); }

struct Env {
  support::TestRenderDevice gpu;
  gpu::Buffer layers;
  gpu::Buffer ids;
  gpu::Buffer view;
  gpu::Texture depth;
  gpu::Texture source;
  gpu::TextureView target;
};

std::optional<Env> env() {
  auto made = support::vulkan_render_device();
  if (!made) return std::nullopt;
  auto& cache = made->cache;
  const auto set = [&](std::uint64_t n, std::string_view source, const char* path) {
    cache.set_shader(shader(n).id(), kelvra_shader::Shader::from_wgsl(source, path));
  };
  set(1, kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
  set(2, kelvra_core_pipeline::oit::oit_resolve_shader_source(), "oit_resolve.wgsl");
  set(3, kelvra_core_pipeline::blit::blit_shader_source(), "blit.wgsl");
  set(4, kelvra_render::view::view_shader_source(), "view.wgsl");
  set(5, kelvra_core_pipeline::oit::oit_draw_shader_source(), "oit_draw.wgsl");
  set(6, kelvra_core_pipeline::oit_test_shaders::RGB9E5, "rgb9e5.wgsl");
  set(7, kelvra_core_pipeline::oit_test_shaders::MESH_VIEW_BINDINGS, "mesh_view_bindings.wgsl");
  // Numbers 1 to 7 are taken above, and the pipelines refer to 1, 2 and 3 by number, so the
  // libraries count up from 8 and can grow without a clash.
  std::uint64_t n = 8;
  for (const auto& library : kelvra_render::core_shader_libraries()) set(n++, library.source, library.file_name.data());

  const gpu::Device& device = made->device.gpu_device();
  const gpu::Queue& queue = made->queue.value();
  const auto storage = gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_DST;
  // Two 32-bit words per stored fragment: 921,600 * 8 * 8 = 58,982,400 bytes, the exact size of
  // the words array uploaded below. COPY_DST is needed because the queue writes into both buffers.
  gpu::Buffer layers = device.create_buffer({"oit_layers", std::uint64_t{PIXELS} * LAYERS * 8, storage, false});
  gpu::Buffer ids = device.create_buffer({"oit_layer_ids", std::uint64_t{PIXELS} * 4, storage, false});
  // Fragments of varied depth, alpha and colour, in no depth order.
  std::vector<std::uint32_t> words(std::size_t{PIXELS} * LAYERS * 2);
  // A fixed seed gives every run the same fragments, so timings can be compared. The multiply and
  // add wrap modulo 2^32, which is well defined for unsigned integers.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    seed = seed * 1664525U + 1013904223U;
    // The top five bits are held at 15 and the lower 27 come from the seed; the second word takes
    // the seed's low 24 bits under a constant top byte of 0x40.
    words[i] = (15U << 27U) | ((seed >> 5U) & 0x7FFFFFFU);
    words[i + 1] = (seed & 0xFFFFFFU) | (0x40U << 24U);
  }
  queue.write_buffer(layers, 0,
                     std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4));
  // Only the viewport is filled in and the rest stays zero. Its four floats occupy bytes 464 to
  // 479, so the offset has to follow the layout of the view uniform in the shader.
  std::array<std::uint8_t, 768> view_bytes{};
  const std::array<float, 4> viewport{0.0F, 0.0F, static_cast<float>(WIDTH), static_cast<float>(HEIGHT)};
  std::memcpy(view_bytes.data() + 464, viewport.data(), sizeof viewport);  // View::viewport
  gpu::Buffer view = device.create_buffer_init({"view", view_bytes, gpu::BufferUsages::UNIFORM});

  gpu::TextureDescriptor texture;
  texture.size = {WIDTH, HEIGHT, 1};
  texture.format = gpu::TextureFormat::Depth32Float;
  texture.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
  gpu::Texture depth = device.create_texture(texture);
  texture.format = gpu::TextureFormat::Rgba16Float;
  gpu::Texture source = device.create_texture(texture);
  gpu::Texture target = device.create_texture(texture);
  // Braced initialisers run left to right, so made is moved from before the later members are set;
  // the device and queue taken from it must not be used from here on.
  return Env{std::move(*made), layers, ids, view, depth, source, target.create_view({})};
}

// Uploads every pixel's counter as `count`, then draws the fullscreen triangle with `pipeline` and
// `groups` over the target, waiting for the GPU.
void frame(const Env& env, const std::vector<std::int32_t>& counters, const gpu::RenderPipeline& pipeline,
           std::span<const std::pair<gpu::BindGroup, std::vector<std::uint32_t>>> groups) {
  // The upload is queued ahead of the submit below, so the draw sees fresh counters even after an
  // earlier frame changed them. counters may hold at most PIXELS values, the size of the buffer.
  const gpu::Queue& queue = env.gpu.queue.value();
  queue.write_buffer(env.ids, 0,
                     std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(counters.data()),
                                                   counters.size() * 4));
  gpu::RenderPassDescriptor descriptor;
  descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      env.target, std::nullopt, {gpu::LoadOp<gpu::Color>::load(), gpu::StoreOp::Store}});
  const gpu::CommandEncoder encoder = env.gpu.device.gpu_device().create_command_encoder();
  {
    gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
    pass.set_pipeline(pipeline);
    for (std::uint32_t i = 0; i < groups.size(); ++i) pass.set_bind_group(i, groups[i].first, groups[i].second);
    pass.draw(0, 3);
    pass.end();
  }
  // The wait that follows the submit brings the GPU's work into the measured time; without it an
  // iteration would end once the commands were handed over.
  queue.submit(encoder.finish());
  (void)env.gpu.device.gpu_device().poll(gpu::PollType::Wait);
}

void BM_OitResolve1280x720Layers8(benchmark::State& state) {
  auto made = env();
  if (!made) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  const auto& device = made->gpu.device;
  const resolve::OitResolvePipeline layouts = resolve::OitResolvePipeline::create(device);
  const auto id = made->gpu.cache.queue_render_pipeline(resolve::oit_resolve_pipeline_descriptor(
      layouts, kelvra_core_pipeline::FullscreenShader{shader(1)}, shader(2), {LAYERS, true}));
  made->gpu.cache.process_queue();
  // Queueing only returned an id, so the lookup has to come after process_queue.
  const rr::RenderPipeline* pipeline = made->gpu.cache.get_render_pipeline(id);
  if (pipeline == nullptr) {
    state.SkipWithError("the resolve pipeline was not made");
    return;
  }
  gpu::BindGroupDescriptor view_group;
  view_group.layout = layouts.view_bind_group_layout.value;
  view_group.entries = {{0, gpu::BufferBinding{made->view, 0, 768}},
                        {1, gpu::BufferBinding{made->layers, 0, std::nullopt}},
                        {2, gpu::BufferBinding{made->ids, 0, std::nullopt}}};
  gpu::BindGroupDescriptor depth_group;
  depth_group.layout = layouts.oit_depth_bind_group_layout.value;
  depth_group.entries = {{0, made->depth.create_view({})}};
  // Group 0 takes one dynamic offset, 0, for the view uniform; group 1 takes none. The explicit
  // empty vector keeps both pairs the same type, which std::array's deduction requires.
  const std::array groups{std::pair{device.gpu_device().create_bind_group(view_group), std::vector<std::uint32_t>{0}},
                          std::pair{device.gpu_device().create_bind_group(depth_group), std::vector<std::uint32_t>{}}};
  const std::vector<std::int32_t> counters(PIXELS, static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) frame(*made, counters, pipeline->value(), groups);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PIXELS);
}
// With 8 fragments per pixel the layers buffer is full, so a larger argument would need more
// LAYERS. Real time is used because work the driver does while this thread waits would not all
// count as its CPU time.
BENCHMARK(BM_OitResolve1280x720Layers8)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blit1280x720(benchmark::State& state) {
  auto made = env();
  if (!made) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = "blit";
  descriptor.vertex = kelvra_core_pipeline::FullscreenShader{shader(1)}.to_vertex_state();
  rr::FragmentState fragment;
  fragment.shader = shader(3);
  fragment.targets.push_back(gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  const auto id = made->gpu.cache.queue_render_pipeline(std::move(descriptor));
  made->gpu.cache.process_queue();
  const rr::RenderPipeline* pipeline = made->gpu.cache.get_render_pipeline(id);
  if (pipeline == nullptr) {
    state.SkipWithError("the blit pipeline was not made");
    return;
  }
  const gpu::Device& device = made->gpu.device.gpu_device();
  const gpu::Sampler sampler = device.create_sampler({});
  // The descriptor above names no layout, so the group takes its layout from the finished
  // pipeline, which therefore has to exist first.
  const std::array groups{std::pair{
      device.create_bind_group({"blit",
                                pipeline->value().get_bind_group_layout(0),
                                {{0, made->source.create_view({})}, {1, sampler}}}),
      std::vector<std::uint32_t>{}}};
  // Zero counters take the same upload as in the resolve benchmark, so that cost cancels out when
  // the two are compared.
  const std::vector<std::int32_t> counters(PIXELS, 0);
  for (auto _ : state) frame(*made, counters, pipeline->value(), groups);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PIXELS);
}
BENCHMARK(BM_Blit1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace oit_resolve_bench
