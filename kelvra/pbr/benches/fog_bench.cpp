/*
 * Measures writing one fog record per view and attaching its offset to the view entity, through
 * the real system and by hand. `Scene` owns the device, world, views and system, and its `frame`
 * runs the system and then applies what it deferred. The manual loop borrows the same world and
 * views but keeps its own uniform buffer and command queue.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "../tests/render/render_device_support.hpp"
#include "kelvra_pbr/render/fog.hpp"

// The fog records of 16 views on the null back end (256-byte offset alignment), half of them with
// fog of each falloff in turn, in steady state: `prepare_fog` with its offset insertions applied,
// against a loop writing the same 16 records into a dynamic uniform buffer and queueing the same 16
// offset insertions.
namespace fog_bench {

namespace gpu = platform::gpu;
namespace fog = kelvra_pbr::fog;
using kelvra_ecs::Entity;

constexpr int VIEWS = 16;

struct Scene {
  Scene() : gpu(device()) {
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.queue);
    world.insert_resource(fog::FogMeta{});
    for (int i = 0; i < VIEWS; ++i) {
      auto view = world.spawn(kelvra_render::view::ExtractedView{});
      // Even views get fog 0 to 7, so each of the four falloffs occurs twice: view 6 is
      // atmospheric and view 8 is linear again.
      if (i % 2 == 0) view.insert(fog_of(i / 2));
      views.push_back(view.id());
    }
    (void)prepare.initialize(world);
  }

  // Reads no member, so the constructor can call it to initialise `gpu` before the rest of the
  // scene exists.
  static kelvra_pbr::render::device_support::TestRenderDevice device() {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = 256;
    return kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
  }
  static fog::DistanceFog fog_of(int i) {
    fog::DistanceFog out;
    switch (i % 4) {
      case 0:
        out.falloff = fog::FogFalloff::Linear{0.0F, 100.0F};
        break;
      case 1:
        out.falloff = fog::FogFalloff::Exponential{0.05F};
        break;
      case 2:
        out.falloff = fog::FogFalloff::ExponentialSquared{0.1F};
        break;
      default:
        out.falloff = fog::FogFalloff::Atmospheric{{0.1F, 0.2F, 0.3F}, {0.4F, 0.5F, 0.6F}};
        break;
    }
    return out;
  }

  void frame() {
    (void)prepare.run(world);
    prepare.apply_deferred(world);
  }

  kelvra_pbr::render::device_support::TestRenderDevice gpu;
  kelvra_ecs::World world;
  std::vector<Entity> views;
  // Built by its default initialiser, so it is ready when the constructor body initialises it
  // against the filled world.
  decltype(kelvra_ecs::into_system<&kelvra_pbr::render::fog::prepare_fog>()) prepare =
      kelvra_ecs::into_system<&kelvra_pbr::render::fog::prepare_fog>();
};

void BM_PrepareFog(benchmark::State& state) {
  Scene scene;
  // An untimed first frame keeps one-off work, such as first adding the offset component to each
  // view, out of the measurement.
  scene.frame();
  for (auto _ : state) scene.frame();
  state.SetItemsProcessed(state.iterations() * VIEWS);
}
BENCHMARK(BM_PrepareFog)->Unit(benchmark::kMicrosecond);

void BM_FogRecordsRawLoop(benchmark::State& state) {
  Scene scene;
  std::vector<std::optional<fog::DistanceFog>> fogs;
  for (int i = 0; i < VIEWS; ++i) {
    // Repeats the constructor's choice of fog by view number, so entry `i` matches `views[i]`.
    fogs.push_back(i % 2 == 0 ? std::optional(Scene::fog_of(i / 2)) : std::nullopt);
  }
  // Lives across iterations, as does the command queue, so storage they keep can be reused.
  kelvra_render::render_resource::DynamicUniformBuffer<fog::GpuFog> buffer;
  const auto& device = scene.world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& queue = scene.world.resource<kelvra_render::renderer::RenderQueue>();
  kelvra_ecs::CommandQueue commands_queue;
  for (auto _ : state) {
    {
      // The inner scope ends the writer and the command recorder, which borrows the world's
      // entities, before the queue changes that world.
      auto writer = buffer.get_writer(VIEWS, device, queue);
      kelvra_ecs::Commands commands(commands_queue, scene.world.entities());
      for (int i = 0; i < VIEWS; ++i) {
        // A view without fog still writes a default record, so all 16 views receive an offset.
        const fog::GpuFog record = fogs[i] ? fog::gpu_fog(*fogs[i]) : fog::GpuFog{};
        commands.entity(scene.views[i]).insert(fog::ViewFogUniformOffset{writer->write(record)});
      }
    }
    commands_queue.apply(scene.world);
  }
  state.SetItemsProcessed(state.iterations() * VIEWS);
}
BENCHMARK(BM_FogRecordsRawLoop)->Unit(benchmark::kMicrosecond);

}  // namespace fog_bench
