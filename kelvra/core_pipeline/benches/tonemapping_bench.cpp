#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"

// The per-frame tonemapping pipeline preparation for 8 views in the steady state (every key already
// cached), against its core alone: the 8 keys computed and looked up in the specialisation cache.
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

kelvra_render::view::ViewTarget view_target(const kelvra_render::renderer::RenderDevice& device) {
  gpu::TextureDescriptor descriptor;
  descriptor.size = {16, 16, 1};
  descriptor.format = gpu::TextureFormat::Rgba16Float;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  auto cached = [&] {
    rr::Texture texture = device.create_texture(descriptor);
    rr::TextureView view(texture.value().create_view({}));
    return kelvra_render::texture::texture_cache::CachedTexture{std::move(texture), std::move(view)};
  };
  using kelvra_render::texture::texture_attachment::ColorAttachment;
  return kelvra_render::view::ViewTarget{
      ColorAttachment(cached(), std::nullopt, std::nullopt), ColorAttachment(cached(), std::nullopt, std::nullopt),
      std::make_shared<std::atomic<std::size_t>>(0), gpu::TextureFormat::Rgba16Float,
      kelvra_render::texture::texture_attachment::OutputColorAttachment(cached().default_view,
                                                                        gpu::TextureFormat::Rgba16Float)};
}

struct Env {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};

  Env() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    const gpu::Adapter adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
    auto made = adapter.request_device({});
    if (!made) throw std::runtime_error(made.error().message);
    const kelvra_render::renderer::RenderDevice device(made->first);
    gpu::BindGroupLayoutDescriptor layout;
    layout.entries = tm::tonemapping_bind_group_layout_entries();
    world.insert_resource(tm::TonemappingPipeline{
        rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(layout)), device.create_sampler({}),
        kelvra_core_pipeline::FullscreenShader{ShaderHandle(platform::base::Uuid::from_u128(1))},
        ShaderHandle(platform::base::Uuid::from_u128(2))});
    world.insert_resource(rr::PipelineCache(device, kelvra_render::renderer::RenderAdapter(adapter), false));
    world.init_resource<rr::SpecializedRenderPipelines<tm::TonemappingPipeline>>();
    for (std::size_t i = 0; i < VIEWS; ++i) {
      kelvra_render::view::ExtractedView view;
      if (i % 3 == 0) view.color_grading.global.hue = 0.25F;
      auto entity = world.spawn(std::tuple{std::move(view), view_target(device), tm::Tonemapping(METHODS[i])});
      if (i % 2 == 0) entity.insert(tm::DebandDither(tm::DebandDither::Enabled));
    }
    schedule.add_systems(kelvra_ecs::into_system<&tm::prepare_view_tonemapping_pipelines>());
    schedule.run(world);  // every key queued once: the steady state from here on
  }
};

void BM_PrepareViewTonemappingPipelines(benchmark::State& state) {
  Env env;
  for (auto _ : state) {
    env.schedule.run(env.world);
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
  for (std::size_t i = 0; i < VIEWS; i += 3) gradings[i].global.hue = 0.25F;
  for (auto _ : state) {
    for (std::size_t i = 0; i < VIEWS; ++i) {
      const tm::TonemappingPipelineKey key{i % 2 == 0 ? tm::DebandDither::Enabled : tm::DebandDither::Disabled,
                                           METHODS[i], tm::grading_flags_of(gradings[i])};
      benchmark::DoNotOptimize(pipelines.specialize(cache, pipeline, key));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VIEWS));
}
BENCHMARK(BM_KeysAndLookupsAlone);

}  // namespace tonemapping_bench
