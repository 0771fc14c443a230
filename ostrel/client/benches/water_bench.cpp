// What the render world pays each frame for the water while `animate_water` runs: the one shared
// water material is prepared again (its layout, the standard material's bindings and the water's
// own, a new 16-byte phase buffer and a new bind group), once whatever the number of planes. A
// frame without `animate_water` prepares nothing, so `Still` is the empty frame it is held against.
// On the software Vulkan driver when there is one, else on the null back end (the label says which).

#include "ostrel_client/environment/water_material.hpp"

#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

namespace water_bench {
namespace {

using namespace ostrel_client::environment;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::StandardMaterialBindGroupParam;

// Points the Vulkan loader at the software rasteriser unless a driver is named already.
void choose_software_driver() {
  if (std::getenv("VK_ICD_FILENAMES") != nullptr || std::getenv("VK_DRIVER_FILES") != nullptr) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d", error)) {
    if (entry.path().filename().string().rfind("lvp_icd.", 0) == 0) {
      setenv("VK_ICD_FILENAMES", entry.path().c_str(), 1);
      return;
    }
  }
}

struct Gpu {
  kelvra_render::renderer::RenderDevice device;
  kelvra_render::renderer::RenderQueue queue;
  std::string back_end;
};

Gpu make_gpu() {
  choose_software_driver();
  gpu::InstanceDescriptor vulkan;
  vulkan.backends = gpu::Backends::VULKAN;
  const auto adapters = gpu::Instance(vulkan).enumerate_adapters(gpu::Backends::VULKAN);
  if (!adapters.empty()) {
    if (auto made = adapters.front().request_device({})) {
      return Gpu{kelvra_render::renderer::RenderDevice(made->first),
                 kelvra_render::renderer::RenderQueue(made->second), "vulkan"};
    }
  }
  gpu::InstanceDescriptor none;
  none.backends = gpu::Backends::NOOP;
  const gpu::Adapter adapter = gpu::null::adapter(gpu::Instance(none), gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  return Gpu{kelvra_render::renderer::RenderDevice(made->first),
             kelvra_render::renderer::RenderQueue(made->second), "null"};
}

// The render world's side of the water: the prepared grid image and the standard fallbacks.
struct Scene {
  Gpu gpu = make_gpu();
  WaterBindGroupParam::Images images;
  kelvra_render::texture::FallbackImage fallback = fallback_images();
  kelvra_ecs::Tick tick{};
  WaterMaterial material{
      StandardMaterial{},
      VedevEdedu{{}, kelvra_asset::Handle<kelvra_image::Image>(platform::base::Uuid::from_u128(1))}};

  Scene() {
    gpu::TextureDescriptor descriptor;
    descriptor.size = {1537, 1025, 1};
    descriptor.format = gpu::TextureFormat::Rg32Float;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const auto texture = or_panic(gpu.device.create_texture(descriptor));
    images.insert(material.extension.height_validity.id(),
                  kelvra_render::texture::GpuImage{texture,
                                                   or_panic(texture.create_view({})),
                                                   gpu::TextureFormat::Rg32Float,
                                                   or_panic(gpu.device.create_sampler({})),
                                                   {1537, 1025, 1},
                                                   1});
  }

  kelvra_render::texture::FallbackImage fallback_images() const {
    const kelvra_render::texture::DefaultImageSampler sampler{or_panic(gpu.device.create_sampler({}))};
    const auto image = [&](gpu::TextureViewDimension dimension) {
      return kelvra_render::texture::fallback_image_new(
          gpu.device, gpu.queue, sampler, gpu::TextureFormat::Rgba8UnormSrgb, dimension, 1, 255);
    };
    return kelvra_render::texture::FallbackImage{
        image(gpu::TextureViewDimension::D1),        image(gpu::TextureViewDimension::D2),
        image(gpu::TextureViewDimension::D2Array),   image(gpu::TextureViewDimension::Cube),
        image(gpu::TextureViewDimension::CubeArray), image(gpu::TextureViewDimension::D3)};
  }

  template <class T>
  kelvra_ecs::Res<T> res(T& value) {
    return kelvra_ecs::Res<T>(value, tick, tick, kelvra_ecs::Tick{}, kelvra_ecs::Tick{});
  }

  // One preparation of the material: its layout, its bindings and the bind group made from them.
  rr::PreparedBindGroup prepare() {
    const rr::BindGroupLayout layout = rr::bind_group_layout<WaterMaterial>(gpu.device);
    WaterMaterial::Param param(
        std::tuple{StandardMaterialBindGroupParam(
                       StandardMaterialBindGroupParam::Params(std::tuple{res(images), res(fallback)})),
                   WaterBindGroupParam(res(images))});
    auto unprepared = material.unprepared_bind_group(layout, gpu.device, param, false);
    // The standard material's uniform comes as bytes; like the material's allocator, make it a buffer.
    for (rr::UnpreparedBinding& binding : unprepared->bindings) {
      if (const auto* data = std::get_if<rr::OwnedData>(&binding.resource.value())) {
        binding.resource = or_panic(gpu.device.create_buffer_with_data(
            {std::nullopt, std::span<const std::uint8_t>(data->bytes), gpu::BufferUsages::UNIFORM}));
      }
    }
    return rr::prepare_bind_group(std::move(*unprepared), layout, gpu.device, std::nullopt).value();
  }
};

Scene& scene() {
  static Scene shared;
  return shared;
}

void BM_WaterFrame_Animated(benchmark::State& state) {
  Scene& water = scene();
  float seconds = 0.0F;
  for (auto _ : state) {
    seconds += 1.0F / 60.0F;
    water.material.extension.phase.x = seconds;
    rr::PreparedBindGroup prepared = water.prepare();
    benchmark::DoNotOptimize(prepared);
  }
  state.SetLabel(water.gpu.back_end);
}
BENCHMARK(BM_WaterFrame_Animated);

void BM_WaterFrame_Still(benchmark::State& state) {
  Scene& water = scene();
  for (auto _ : state) benchmark::DoNotOptimize(water.material.extension.phase);
  state.SetLabel(water.gpu.back_end);
}
BENCHMARK(BM_WaterFrame_Still);

}  // namespace
}  // namespace water_bench
