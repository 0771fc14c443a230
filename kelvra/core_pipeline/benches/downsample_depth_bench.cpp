#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/node.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/systems.hpp"
#include "render_test_support.hpp"

// On the software Vulkan driver: both downsampling passes of one view (the node at each of its two
// places) over a 1920 x 1080 depth texture, single-sampled and with 4 samples, against an empty
// submission (what any recorded frame costs at least), each waiting for the GPU.
namespace downsample_depth_bench {

namespace gpu = platform::gpu;
namespace mg = kelvra_core_pipeline::experimental::mip_generation;
namespace support = kelvra_core_pipeline::render_test_support;
using kelvra_core_pipeline::core_3d::graph::Node3d;

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;

// A render world on the driver with the pipelines compiled and one culled view of `samples`
// samples with its pyramid and bind group; none without a driver or when a pipeline did not compile.
struct ViewWorld {
  std::unique_ptr<kelvra_ecs::World> world;
  kelvra_ecs::Entity view;
};

std::optional<ViewWorld> view_world(std::uint32_t samples) {
  gpu::Limits limits;
  limits.max_storage_textures_per_shader_stage = 12;
  limits.max_push_constant_size = 128;
  auto made = support::vulkan_render_device(gpu::FeaturesNative::PUSH_CONSTANTS, limits);
  if (!made) return std::nullopt;
  const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0x0570b0));
  made->cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(mg::downsample_depth_shader_source(),
                                                                       "downsample_depth.wgsl"));
  ViewWorld out{std::make_unique<kelvra_ecs::World>(), kelvra_ecs::Entity{}};
  kelvra_ecs::World& world = *out.world;
  world.insert_resource(std::move(made->device));
  world.insert_resource(std::move(made->queue));
  world.insert_resource(std::move(made->adapter));
  world.insert_resource(std::move(made->cache));
  world.insert_resource(kelvra_render::texture::texture_cache::TextureCache{});
  world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{kelvra_render::batching::GpuPreprocessingLevel::WithCulling});
  world.insert_resource(mg::DownsampleDepthShader{shader});
  world.insert_resource(mg::SpecializedDownsampleDepthPipelines{});

  gpu::TextureDescriptor descriptor;
  descriptor.size = {WIDTH, HEIGHT, 1};
  descriptor.sample_count = samples;
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  const auto texture = world.resource<kelvra_render::renderer::RenderDevice>().create_texture(descriptor);
  kelvra_render::view::ExtractedView extracted;
  extracted.viewport = {0, 0, WIDTH, HEIGHT};
  out.view = world
                   .spawn(std::tuple{extracted, kelvra_render::experimental::occlusion_culling::OcclusionCulling{},
                                     kelvra_render::view::ViewDepthTexture(
                                         kelvra_render::texture::CachedTexture{texture, texture.create_view({})}, 0.0F)})
                   .id();

  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};
  schedule.add_systems(kelvra_ecs::into_system<&mg::init_depth_pyramid_dummy_texture>());
  schedule.add_systems(kelvra_ecs::into_system<&mg::create_downsample_depth_pipelines>());
  schedule.run(world);
  kelvra_ecs::Schedule prepare{kelvra_render::Render{}};
  prepare.add_systems(kelvra_ecs::into_system<&mg::prepare_view_depth_pyramids>());
  prepare.run(world);
  kelvra_ecs::Schedule bind{kelvra_render::Render{}};
  bind.add_systems(kelvra_ecs::into_system<&mg::prepare_downsample_depth_view_bind_groups>());
  bind.run(world);
  auto& cache = world.resource_mut<kelvra_render::render_resource::PipelineCache>();
  cache.process_queue();
  const auto& pipelines = world.resource<mg::DownsampleDepthPipelines>();
  for (const auto* pipeline : {&pipelines.first, &pipelines.second, &pipelines.first_multisample,
                               &pipelines.second_multisample}) {
    if (cache.get_compute_pipeline(*pipeline->pipeline_id) == nullptr) return std::nullopt;
  }
  return out;
}

void submit_and_wait(kelvra_ecs::World& world, std::vector<gpu::CommandBuffer> buffers) {
  const auto& queue = world.resource<kelvra_render::renderer::RenderQueue>().value();
  queue.submit(buffers);
  (void)world.resource<kelvra_render::renderer::RenderDevice>().gpu_device().poll(gpu::PollType::Wait);
}

void BM_DownsampleDepth1920x1080BothPasses(benchmark::State& state) {
  auto made = view_world(static_cast<std::uint32_t>(state.range(0)));
  if (!made) {
    state.SkipWithError("no Vulkan driver, or the pipelines were not made");
    return;
  }
  kelvra_ecs::World& world = *made->world;
  const kelvra_ecs::Entity view = made->view;
  mg::DownsampleDepthNode early(Node3d(Node3d::EarlyDownsampleDepth), world);
  mg::DownsampleDepthNode late(Node3d(Node3d::LateDownsampleDepth), world);
  for (auto _ : state) {
    std::vector<gpu::CommandBuffer> buffers = support::run_view_node(early, world, view).command_buffers;
    for (auto& buffer : support::run_view_node(late, world, view).command_buffers) buffers.push_back(std::move(buffer));
    submit_and_wait(world, std::move(buffers));
  }
}
BENCHMARK(BM_DownsampleDepth1920x1080BothPasses)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptySubmission(benchmark::State& state) {
  auto made = view_world(1);
  if (!made) {
    state.SkipWithError("no Vulkan driver, or the pipelines were not made");
    return;
  }
  kelvra_ecs::World& world = *made->world;
  for (auto _ : state) {
    const gpu::CommandEncoder encoder =
        world.resource<kelvra_render::renderer::RenderDevice>().gpu_device().create_command_encoder();
    std::vector<gpu::CommandBuffer> buffers;
    buffers.push_back(encoder.finish());
    submit_and_wait(world, std::move(buffers));
  }
}
BENCHMARK(BM_EmptySubmission)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace downsample_depth_bench
