#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/buffer_layout/shader_type.hpp>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "../tests/render/render_device_support.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"
#include "kelvra_pbr/volumetric_fog/render.hpp"
#include "kelvra_pbr/volumetric_fog/uniforms.hpp"

// The volumetric fog records of 4 views x 64 fog volumes on the null back end (256-byte offset
// alignment) in steady state: `prepare_volumetric_fog_uniforms` with its list insertions applied,
// against a plain loop computing the same 256 records (each volume's inverse once) into a byte
// vector at the same stride, and that loop writing through a dynamic uniform buffer instead.
namespace volumetric_fog_uniforms_bench {

namespace gpu = platform::gpu;
namespace fog = kelvra_pbr::volumetric_fog;
using kelvra_transform::GlobalTransform;

constexpr int VIEWS = 4;
constexpr int VOLUMES = 64;
constexpr std::uint64_t STRIDE = 512;

kelvra_render::view::ExtractedView view_of(int i) {
  kelvra_render::view::ExtractedView view;
  view.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 16.0F / 9.0F, 0.1F);
  const auto angle = static_cast<float>(i) * 1.5F;
  const vecmath::Vec3A eye{20.0F * std::cos(angle), 3.0F, 20.0F * std::sin(angle)};
  view.world_from_view = GlobalTransform(
      vecmath::Affine3A::look_at_rh(eye, vecmath::Vec3A::ZERO, vecmath::Vec3A{0.0F, 1.0F, 0.0F}).inverse());
  return view;
}
kelvra_light::VolumetricFog fog_of(int i) {
  kelvra_light::VolumetricFog out;
  out.ambient_color = kelvra_color::Srgba{0.5F, 0.6F, 0.7F, 1.0F};
  out.step_count = 32 + static_cast<std::uint32_t>(i);
  out.jitter = 0.25F;
  return out;
}
// Volumes on a grid, scaled and turned, some around the cameras.
std::pair<kelvra_light::FogVolume, GlobalTransform> volume_of(int i) {
  kelvra_light::FogVolume volume;
  volume.fog_color = kelvra_color::Srgba{0.8F, 0.8F, 0.9F, 1.0F};
  volume.light_tint = kelvra_color::Srgba{1.0F, 0.9F, 0.8F, 1.0F};
  volume.density_factor = 0.05F * static_cast<float>(1 + i % 7);
  kelvra_transform::Transform transform = kelvra_transform::Transform::from_xyz(
      static_cast<float>(i % 8) * 5.0F - 17.5F, static_cast<float>(i % 3),
      static_cast<float>(i / 8) * 5.0F - 17.5F);
  transform.rotation =
      vecmath::Quat::from_axis_angle(vecmath::Vec3{0.0F, 1.0F, 0.0F}, static_cast<float>(i) * 0.3F);
  transform.scale = vecmath::Vec3{4.0F, 2.0F + static_cast<float>(i % 4), 3.0F};
  return {volume, GlobalTransform::from(transform)};
}

struct Scene {
  Scene() : gpu(device()) {
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.queue);
    world.insert_resource(fog::VolumetricFogUniformBuffer{});
    for (int i = 0; i < VIEWS; ++i) (void)world.spawn(std::tuple{view_of(i), fog_of(i)});
    for (int i = 0; i < VOLUMES; ++i) {
      auto [volume, transform] = volume_of(i);
      (void)world.spawn(std::tuple{std::move(volume), transform});
    }
    (void)prepare.initialize(world);
  }

  static kelvra_pbr::render::device_support::TestRenderDevice device() {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = 256;
    return kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
  }

  void frame() {
    (void)prepare.run(world);
    prepare.apply_deferred(world);
  }

  kelvra_pbr::render::device_support::TestRenderDevice gpu;
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&fog::prepare_volumetric_fog_uniforms>()) prepare =
      kelvra_ecs::into_system<&fog::prepare_volumetric_fog_uniforms>();
};

void BM_PrepareVolumetricFogUniforms(benchmark::State& state) {
  Scene scene;
  scene.frame();
  for (auto _ : state) scene.frame();
  state.SetItemsProcessed(state.iterations() * VIEWS * VOLUMES);
}
BENCHMARK(BM_PrepareVolumetricFogUniforms)->Unit(benchmark::kMicrosecond);

// The scene's settings as plain lists.
struct Inputs {
  Inputs() {
    for (int i = 0; i < VIEWS; ++i) {
      views.push_back(view_of(i));
      fogs.push_back(fog_of(i));
    }
    for (int i = 0; i < VOLUMES; ++i) {
      auto [volume, transform] = volume_of(i);
      volumes.push_back(std::move(volume));
      transforms.push_back(transform);
    }
  }
  // Each volume's inverse, then every (view, volume) record in order, each handed to `write`.
  template <class Write>
  void records(std::vector<vecmath::Affine3A>& local_from_world, Write&& write) const {
    local_from_world.clear();
    for (const GlobalTransform& transform : transforms)
      local_from_world.push_back(fog::fog_volume_local_from_world(transform));
    for (int v = 0; v < VIEWS; ++v)
      for (int i = 0; i < VOLUMES; ++i)
        write(fog::volumetric_fog_record(views[v], fogs[v], volumes[i], local_from_world[i]));
  }

  std::vector<kelvra_render::view::ExtractedView> views;
  std::vector<kelvra_light::VolumetricFog> fogs;
  std::vector<kelvra_light::FogVolume> volumes;
  std::vector<GlobalTransform> transforms;
};

// The baseline: the records laid out into a byte vector kept between frames.
void BM_VolumetricFogRecordsRawLoop(benchmark::State& state) {
  const Inputs inputs;
  std::vector<vecmath::Affine3A> local_from_world;
  std::vector<std::uint8_t> bytes(VIEWS * VOLUMES * STRIDE);
  std::vector<bool> exterior(VIEWS * VOLUMES);
  for (auto _ : state) {
    std::size_t index = 0;
    inputs.records(local_from_world, [&](const fog::FogVolumeRecord& record) {
      platform::buffer_layout::write<platform::buffer_layout::AddressSpace::Uniform>(
          record.uniform, bytes.data() + index * STRIDE);
      exterior[index++] = record.exterior;
    });
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * VIEWS * VOLUMES);
}
BENCHMARK(BM_VolumetricFogRecordsRawLoop)->Unit(benchmark::kMicrosecond);

// The same records through a dynamic uniform buffer's writer on the same device: what staging the
// buffer through the GPU queue adds to the baseline, without the system's queries and lists.
void BM_VolumetricFogRecordsThroughWriter(benchmark::State& state) {
  const Inputs inputs;
  const Scene scene;
  const auto& device = scene.world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& queue = scene.world.resource<kelvra_render::renderer::RenderQueue>();
  kelvra_render::render_resource::DynamicUniformBuffer<fog::VolumetricFogUniform> buffer;
  std::vector<vecmath::Affine3A> local_from_world;
  std::vector<std::uint32_t> offsets(VIEWS * VOLUMES);
  for (auto _ : state) {
    auto writer = buffer.get_writer(VIEWS * VOLUMES, device, queue);
    std::size_t index = 0;
    inputs.records(local_from_world, [&](const fog::FogVolumeRecord& record) {
      offsets[index++] = writer->write(record.uniform);
    });
    benchmark::DoNotOptimize(offsets.data());
  }
  state.SetItemsProcessed(state.iterations() * VIEWS * VOLUMES);
}
BENCHMARK(BM_VolumetricFogRecordsThroughWriter)->Unit(benchmark::kMicrosecond);

}  // namespace volumetric_fog_uniforms_bench
