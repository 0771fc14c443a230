/*
 * Measures tonemapping at two levels: choosing pipelines for views on the null back end, and
 * drawing fullscreen passes on a Vulkan device. For the first, Env spawns the views and runs the
 * preparation schedule once, after which one benchmark repeats the schedule and another repeats
 * only the key and specialise calls on an equal world. For the second, pass_env makes the images,
 * table and uniform, each benchmark builds its own pipeline and bind group, and the shared draw
 * function records, submits and waits. The pass benchmarks skip themselves when the device or the
 * pipeline is not available.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "render_test_support.hpp"

// The per-frame tonemapping pipeline preparation for 8 views in the steady state (every key already
// cached), against its core alone: the 8 keys computed and looked up in the specialisation cache.
// And, on the software Vulkan driver, one tonemapping pass over a 1280 x 720 HDR image against a
// blit of the same image (the plain fullscreen copy every pass of this kind costs at least).
namespace tonemapping_bench {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace tm = kelvra_core_pipeline::tonemapping;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

constexpr std::size_t VIEWS = 8;

// Methods and dither of the 8 views: 5 distinct keys, so some views share one.
constexpr std::array<tm::Tonemapping::Value, VIEWS> METHODS{
    tm::Tonemapping::TonyMcMapface, tm::Tonemapping::TonyMcMapface, tm::Tonemapping::AgX,
    tm::Tonemapping::Reinhard,      tm::Tonemapping::None,          tm::Tonemapping::AgX,
    tm::Tonemapping::BlenderFilmic, tm::Tonemapping::TonyMcMapface,
};

namespace support = kelvra_core_pipeline::render_test_support;

struct Env {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};

  Env() {
    // The variable shares its name with the namespace alias; gpu::TextureFormat below still
    // resolves, because a name in front of :: is looked up among namespaces and types, not
    // variables.
    support::TestRenderDevice gpu = support::null_render_device();
    world.insert_resource(tm::TonemappingPipeline::create(
        gpu.device, kelvra_core_pipeline::FullscreenShader{ShaderHandle(platform::base::Uuid::from_u128(1))},
        ShaderHandle(platform::base::Uuid::from_u128(2))));
    // Views 0, 3 and 6 get a hue and even views get dither, so views 1 and 7 agree on method, hue
    // and dither alike. BM_KeysAndLookupsAlone rebuilds this pattern by hand, so a change here has
    // to be repeated there.
    for (std::size_t i = 0; i < VIEWS; ++i) {
      kelvra_render::view::ExtractedView view;
      if (i % 3 == 0) view.color_grading.global.hue = 0.25F;
      auto entity = world.spawn(std::tuple{std::move(view),
                                           support::view_target(gpu.device, gpu::TextureFormat::Rgba16Float, 16, 16),
                                           tm::Tonemapping(METHODS[i])});
      if (i % 2 == 0) entity.insert(tm::DebandDither(tm::DebandDither::Enabled));
    }
    world.insert_resource(std::move(gpu.cache));
    world.init_resource<rr::SpecializedRenderPipelines<tm::TonemappingPipeline>>();
    schedule.add_systems(kelvra_ecs::into_system<&tm::prepare_view_tonemapping_pipelines>());
    schedule.run(world);  // every key queued once: the steady state from here on
  }
};

void BM_PrepareViewTonemappingPipelines(benchmark::State& state) {
  Env env;
  for (auto _ : state) {
    env.schedule.run(env.world);
    // Makes the compiler treat memory as read and written here, so the stores made by the run
    // cannot be optimised away.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VIEWS));
}
BENCHMARK(BM_PrepareViewTonemappingPipelines);

// Baseline: the same 8 keys and cache lookups with no query and no commands.
void BM_KeysAndLookupsAlone(benchmark::State& state) {
  Env env;
  auto& pipelines = env.world.resource_mut<rr::SpecializedRenderPipelines<tm::TonemappingPipeline>>();
  const auto& cache = env.world.resource<rr::PipelineCache>();
  const auto& pipeline = env.world.resource<tm::TonemappingPipeline>();
  std::array<kelvra_render::view::ColorGrading, VIEWS> gradings{};
  // Steps of three reach views 0, 3 and 6, the ones given a hue in Env.
  for (std::size_t i = 0; i < VIEWS; i += 3) gradings[i].global.hue = 0.25F;
  for (auto _ : state) {
    for (std::size_t i = 0; i < VIEWS; ++i) {
      // Odd views carry no dither component in Env; Disabled takes its place in the key.
      const tm::TonemappingPipelineKey key{i % 2 == 0 ? tm::DebandDither::Enabled : tm::DebandDither::Disabled,
                                           METHODS[i], tm::grading_flags_of(gradings[i])};
      benchmark::DoNotOptimize(pipelines.specialize(cache, pipeline, key));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VIEWS));
}
BENCHMARK(BM_KeysAndLookupsAlone);

// ---- The pass on the software driver

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;

struct PassEnv {
  support::TestRenderDevice gpu;
  gpu::Texture source;
  gpu::TextureView source_view;
  gpu::TextureView destination;
  gpu::Texture lut;
  rr::DynamicUniformBuffer<kelvra_render::view::ViewUniform> uniforms;
};

// Maps a small number to a fixed shader id. pass_env hands this function to
// set_tonemapping_pass_shaders, so the numbers used there have to agree with the shader(1) and
// shader(2) that the benchmarks ask for.
ShaderHandle shader(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x7B000 + n)); }
// Past the tonemapping pass's shaders.
const ShaderHandle BLIT_SHADER = shader(1000);

// On the software Vulkan driver: the tonemapping pass's shaders and the blit's, an HDR source and
// destination of 1280 x 720, a 48³ table and one view uniform.
std::optional<PassEnv> pass_env() {
  auto made = support::vulkan_render_device();
  if (!made) return std::nullopt;
  support::set_tonemapping_pass_shaders(made->cache, &shader);
  made->cache.set_shader(BLIT_SHADER.id(),
                         kelvra_shader::Shader::from_wgsl(kelvra_core_pipeline::blit::blit_shader_source(), "blit.wgsl"));

  const gpu::Device& device = made->device.gpu_device();
  gpu::TextureDescriptor texture;
  texture.size = {WIDTH, HEIGHT, 1};
  texture.format = gpu::TextureFormat::Rgba16Float;
  texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  const gpu::Texture source = device.create_texture(texture);
  const gpu::Texture destination = device.create_texture(texture);
  // The descriptor is reused for the table: the Rgba16Float format carries over, while size,
  // dimension and usage are replaced, since the table is bound for reading and not drawn to.
  texture.size = {48, 48, 48};
  texture.dimension = gpu::TextureDimension::D3;
  texture.usage = gpu::TextureUsages::TEXTURE_BINDING;
  const gpu::Texture lut = device.create_texture(texture);

  // made is moved from here, and device was taken from it, so the lines below go through env.gpu
  // instead.
  PassEnv env{std::move(*made), source, source.create_view({}), destination.create_view({}), lut, {}};
  auto writer = env.uniforms.get_writer(1, env.gpu.device, env.gpu.queue);
  (void)writer->write(kelvra_render::view::view_uniform({}, {}));
  return env;
}

// Draws the fullscreen triangle with `pipeline` and `group` into the destination, waiting for the GPU.
void draw(const PassEnv& env, const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group,
          std::span<const std::uint32_t> offsets) {
  // The pass clears its target, so nothing drawn by an earlier iteration is kept.
  gpu::RenderPassDescriptor descriptor;
  descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      env.destination, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 0}), gpu::StoreOp::Store}});
  const gpu::CommandEncoder encoder = env.gpu.device.gpu_device().create_command_encoder();
  {
    gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
    pass.set_pipeline(pipeline);
    // offsets needs one entry for each dynamic uniform in the group: the tonemapping pass gives a
    // single 0, the blit an empty span.
    pass.set_bind_group(0, group, offsets);
    pass.draw(0, 3);
    pass.end();
  }
  // Waiting after the submit makes each iteration cover the GPU's work and stops passes from
  // queueing up behind one another.
  env.gpu.queue.value().submit(encoder.finish());
  (void)env.gpu.device.gpu_device().poll(gpu::PollType::Wait);
}

// A tonemapping pass of `method` (range(0)) with dither on over 1280 x 720.
void BM_TonemappingPass1280x720(benchmark::State& state) {
  auto env = pass_env();
  if (!env) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  const kelvra_render::renderer::RenderDevice& device = env->gpu.device;
  const tm::TonemappingPipeline pipeline =
      tm::TonemappingPipeline::create(device, kelvra_core_pipeline::FullscreenShader{shader(1)}, shader(2));
  // range(0) is cast straight to the method enum, so each Arg has to be one of its values. The
  // grading flags are left at their default, so only the method varies between runs.
  const auto id = env->gpu.cache.queue_render_pipeline(pipeline.specialize(
      {tm::DebandDither::Enabled, static_cast<tm::Tonemapping::Value>(state.range(0)), tm::TonemappingGradingFlags{}}));
  env->gpu.cache.process_queue();
  const rr::RenderPipeline* made = env->gpu.cache.get_render_pipeline(id);
  if (made == nullptr) {
    state.SkipWithError("the tonemapping pipeline was not made");
    return;
  }
  // Two samplers are bound: the pipeline's own at 2, after the source image, and this linear one
  // at 4, after the table, where linear filtering blends neighbouring entries.
  gpu::SamplerDescriptor linear;
  linear.mag_filter = linear.min_filter = gpu::FilterMode::Linear;
  gpu::BindGroupDescriptor group;
  group.layout = pipeline.hdr_texture_layout.value;
  group.entries.push_back({0, *env->uniforms.binding()});
  group.entries.push_back({1, env->source_view});
  group.entries.push_back({2, pipeline.sampler.value()});
  group.entries.push_back({3, env->lut.create_view({})});
  group.entries.push_back({4, or_panic(device.create_sampler(linear)).value()});
  const gpu::BindGroup bind_group = device.gpu_device().create_bind_group(group);
  const std::array<std::uint32_t, 1> offsets{0};
  for (auto _ : state) draw(*env, made->value(), bind_group, offsets);
  // One item is one pixel, 921,600 per iteration, so the reported rate is pixels per second and
  // compares directly with the blit's.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_TonemappingPass1280x720)
    ->Arg(tm::Tonemapping::Reinhard)
    ->Arg(tm::Tonemapping::TonyMcMapface)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Baseline: a blit of the same source into the same target.
void BM_BlitPass1280x720(benchmark::State& state) {
  auto env = pass_env();
  if (!env) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  const kelvra_core_pipeline::blit::BlitPipeline pipeline = kelvra_core_pipeline::blit::BlitPipeline::create(
      env->gpu.device, kelvra_core_pipeline::FullscreenShader{shader(1)}, BLIT_SHADER);
  // The first field is the output format and has to match the destination made in pass_env.
  const auto id = env->gpu.cache.queue_render_pipeline(pipeline.specialize({gpu::TextureFormat::Rgba16Float, std::nullopt, 1}));
  env->gpu.cache.process_queue();
  const rr::RenderPipeline* made = env->gpu.cache.get_render_pipeline(id);
  if (made == nullptr) {
    state.SkipWithError("the blit pipeline was not made");
    return;
  }
  // The blit binds only the image and a sampler, so the gap between the two results is the price
  // of the tonemapping shader and its extra bindings.
  gpu::BindGroupDescriptor group;
  group.layout = pipeline.layout.value;
  group.entries.push_back({0, env->source_view});
  group.entries.push_back({1, pipeline.sampler.value()});
  const gpu::BindGroup bind_group = env->gpu.device.gpu_device().create_bind_group(group);
  for (auto _ : state) draw(*env, made->value(), bind_group, {});
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_BlitPass1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace tonemapping_bench
