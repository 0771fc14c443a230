#include <benchmark/benchmark.h>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "kelvra_render/view/window.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

// Bringing 1,000 new 8 × 8 RGBA images (256 bytes each) to the GPU in one frame on the null
// device: the extraction step, and the render schedule that prepares them, each timed on its own,
// against creating the same 1,000 textures with their data, views and the shared sampler directly
// on the device, and against a render schedule with nothing to prepare. Argument: 0 for images
// only the render world uses (moved out of the main world), 1 for images both worlds use (copied).
namespace render_asset_bench {

namespace gpu = platform::gpu;
using kelvra_image::Image;
using kelvra_render::RenderApp;
using kelvra_render::renderer::RenderDevice;
using kelvra_render::renderer::RenderQueue;
using kelvra_render::texture::DefaultImageSampler;
using kelvra_render::texture::GpuImage;

constexpr std::size_t IMAGES = 1000;

std::pair<RenderDevice, RenderQueue> null_gpu(gpu::Adapter& adapter) {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  return {RenderDevice(made->first), RenderQueue(made->second)};
}

Image small_image(kelvra_asset::RenderAssetUsages usage) {
  Image image;
  image.data = std::vector<std::uint8_t>(8 * 8 * 4, 200);
  image.texture_descriptor.size = gpu::Extent3d{8, 8, 1};
  image.asset_usage = usage;
  return image;
}

// The render sub-app on a null device with the image render asset and the default sampler.
kelvra_app::App image_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_render::initialize_render_app(app);
  kelvra_app::SubApp& render = *app.get_sub_app_mut(RenderApp{});
  render.add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system([] {}));
  gpu::Adapter adapter;
  auto [device, queue] = null_gpu(adapter);
  render.world().insert_resource(
      kelvra_render::PipelineCache(device, kelvra_render::renderer::RenderAdapter(adapter), false));
  render.world().insert_resource(DefaultImageSampler{or_panic(device.create_sampler(gpu::SamplerDescriptor{}))});
  render.world().insert_resource(std::move(device));
  render.world().insert_resource(std::move(queue));
  render.world().init_resource<kelvra_render::view::window::ExtractedWindows>();
  app.add_plugins(kelvra_image::ImagePlugin{}, kelvra_render::render_asset::RenderAssetPlugin<GpuImage>{});
  kelvra_render::render_asset::install_render_asset_budget(app);
  app.update();
  return app;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Timed { Extraction, Preparation, EmptyFrame };

// One frame of 1,000 new images, timing `timed`; their handles are dropped and the frame that
// releases them runs untimed.
void run_frames(benchmark::State& state, Timed timed) {
  kelvra_app::App app = image_app();
  kelvra_app::SubApp& render = *app.get_sub_app_mut(RenderApp{});
  const kelvra_asset::RenderAssetUsages usage =
      state.range(0) == 0
          ? kelvra_asset::RenderAssetUsages::RENDER_WORLD
          : kelvra_asset::RenderAssetUsages::MAIN_WORLD | kelvra_asset::RenderAssetUsages::RENDER_WORLD;
  const Image image = small_image(usage);
  std::vector<kelvra_asset::Handle<Image>> handles;
  handles.reserve(IMAGES);
  std::size_t prepared = 0;
  for (auto _ : state) {
    auto& assets = app.world().resource_mut<kelvra_asset::Assets<Image>>();
    if (timed != Timed::EmptyFrame)
      for (std::size_t i = 0; i < IMAGES; ++i) handles.push_back(assets.add(image));
    app.main().update();
    auto start = std::chrono::steady_clock::now();
    render.extract(app.world());
    double extraction = seconds_since(start);
    start = std::chrono::steady_clock::now();
    render.update();
    double preparation = seconds_since(start);
    state.SetIterationTime(timed == Timed::Extraction ? extraction : preparation);
    prepared = render.world().resource<kelvra_render::RenderAssets<GpuImage>>().size();
    handles.clear();
    app.update();
  }
  benchmark::DoNotOptimize(prepared);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(timed == Timed::EmptyFrame ? 0 : IMAGES));
}

void BM_ExtractImages(benchmark::State& state) { run_frames(state, Timed::Extraction); }
void BM_PrepareImagesRenderFrame(benchmark::State& state) { run_frames(state, Timed::Preparation); }
void BM_EmptyRenderFrame(benchmark::State& state) { run_frames(state, Timed::EmptyFrame); }

// The baseline: the same textures, views and sampler handles made directly, no framework.
void BM_CreateTexturesDirectly(benchmark::State& state) {
  gpu::Adapter adapter;
  auto [device, queue] = null_gpu(adapter);
  const DefaultImageSampler sampler{or_panic(device.create_sampler(gpu::SamplerDescriptor{}))};
  const Image image = small_image(kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  std::vector<GpuImage> made;
  made.reserve(IMAGES);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < IMAGES; ++i) {
      kelvra_render::render_resource::Texture texture =
          or_panic(device.create_texture_with_data(queue, image.texture_descriptor, image.data_order, *image.data));
      kelvra_render::render_resource::TextureView view = or_panic(texture.create_view(gpu::TextureViewDescriptor{}));
      made.push_back(GpuImage{std::move(texture), std::move(view), image.texture_descriptor.format,
                              sampler.sampler, image.texture_descriptor.size, 1});
    }
    state.SetIterationTime(seconds_since(start));
    made.clear();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * IMAGES));
}

// Interleaved: baseline and candidates take turns, so load on the machine meets all of them.
BENCHMARK(BM_CreateTexturesDirectly)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractImages)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareImagesRenderFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyRenderFrame)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace render_asset_bench
