/*
 * Times the lightmap extraction system in its busiest and its idlest frame, with a plain query as
 * the yardstick. A `Scene` holds a main world full of lightmapped entities and a render world with
 * the device, the prepared images and the lightmap table; the systems run on the render world and
 * reach the main one through its `MainWorld` resource. The first-frame benchmark swaps in a new
 * table and a new system before a timed run. The steady ones make one untimed run, then advance
 * the main world's change tick before each timed run.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/lightmap/extract.hpp"

// Lightmap extraction over 10,000 visible lightmapped meshes sharing 64 prepared images, on a device
// with binding arrays (4-slot slabs):
// - the first frame: every mesh gets a slot and every slot its image at once;
// - a steady frame with nothing changed, against a bare query over the same entities with the same
//   change filters, which is the least such a frame can cost.
namespace lightmap_bench {

namespace gpu = platform::gpu;
using kelvra_pbr::lightmap::ChangedLightmapsQuery;
using kelvra_pbr::lightmap::Lightmap;
using kelvra_pbr::lightmap::RenderLightmaps;
using kelvra_render::texture::GpuImage;

constexpr std::size_t MESHES = 10'000;
constexpr unsigned IMAGES = 64;

// The same `n` gives the same handle, so meshes and prepared images agree on an id without sharing
// handle objects: 5 gives 0x4005 in both places.
kelvra_asset::Handle<kelvra_image::Image> image_handle(unsigned n) {
  return kelvra_asset::Handle<kelvra_image::Image>(platform::base::Uuid::from_u128(0x4000 + n));
}

struct Scene {
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  // Read back once from the table that the init system built, so `reset_lightmaps` can rebuild a
  // table without running that system again.
  bool binding_arrays = false;

  Scene() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    const gpu::Adapter adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
    gpu::DeviceDescriptor descriptor;
    // A device has just the features asked for at its creation, so both are requested here even
    // though the adapter preset offers them.
    descriptor.required_features =
        gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY |
                      gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING);
    descriptor.required_limits = gpu::null::preset_limits(gpu::null::Preset::Full);
    auto made = adapter.request_device(descriptor);
    const kelvra_render::renderer::RenderDevice device(made->first);
    render.insert_resource(device);
    render.insert_resource(kelvra_render::renderer::RenderAdapter(adapter));
    render.insert_resource(kelvra_render::renderer::RenderQueue(made->second));
    render.insert_resource(kelvra_render::texture::DefaultImageSampler{or_panic(device.create_sampler({}))});
    // Built from the world itself, so it comes after the device, queue and default sampler have
    // been inserted.
    render.insert_resource(kelvra_render::texture::fallback_image::FallbackImage::from_world(render));

    kelvra_render::render_asset::RenderAssets<GpuImage> images;
    gpu::TextureDescriptor texture;
    texture.size = {64, 64, 1};
    texture.format = gpu::TextureFormat::Rgba16Float;
    texture.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const kelvra_render::render_resource::Sampler sampler = or_panic(device.create_sampler({}));
    for (unsigned n = 0; n < IMAGES; ++n) {
      const kelvra_render::render_resource::Texture made_texture = or_panic(device.create_texture(texture));
      images.insert(image_handle(n).id(),
                    GpuImage{made_texture, or_panic(made_texture.create_view(gpu::TextureViewDescriptor{})),
                             texture.format, sampler, texture.size, 1});
    }
    render.insert_resource(std::move(images));

    for (std::size_t i = 0; i < MESHES; ++i) {
      Lightmap lightmap;
      // Images are dealt out in turn: 10,000 is 156 × 64 + 16, so images 0 to 15 serve 157 meshes
      // each and the others 156.
      lightmap.image = image_handle(static_cast<unsigned>(i % IMAGES));
      // True for 3,334 of the meshes. As 3 and 64 share no factor, each image is met with both
      // settings.
      lightmap.bicubic_sampling = i % 3 == 0;
      main.spawn(std::tuple{kelvra_camera::visibility::ViewVisibility{true}, std::move(lightmap)});
    }
    render.insert_resource(kelvra_render::MainWorld(main));

    auto init = kelvra_ecs::into_system<&kelvra_pbr::lightmap::init_render_lightmaps>();
    (void)init.initialize(render);
    (void)init.run(render);
    // Changes the system deferred are applied before the table is read on the next line.
    init.apply_deferred(render);
    binding_arrays = render.resource<RenderLightmaps>().binding_arrays_supported;
  }

  // A fresh table of the same slab size, as at start-up.
  void reset_lightmaps() {
    RenderLightmaps fresh;
    fresh.binding_arrays_supported = binding_arrays;
    render.insert_resource(std::move(fresh));
  }
};

using ExtractSystem = decltype(kelvra_ecs::into_system<&kelvra_pbr::lightmap::extract_lightmaps>());

void BM_ExtractLightmapsFirstFrame(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    state.PauseTiming();
    scene.reset_lightmaps();
    // A new system goes with the new table. One that had already run would find the entities
    // unchanged, and later iterations would time a steady frame. The `optional` lets `reset`
    // destroy it while the clock is stopped.
    std::optional<ExtractSystem> system(kelvra_ecs::into_system<&kelvra_pbr::lightmap::extract_lightmaps>());
    (void)system->initialize(scene.render);
    state.ResumeTiming();
    (void)system->run(scene.render);
    benchmark::DoNotOptimize(scene.render.resource<RenderLightmaps>().lightmap_by_entity.size());
    state.PauseTiming();
    system.reset();
    state.ResumeTiming();
  }
  state.counters["slabs"] = static_cast<double>(scene.render.resource<RenderLightmaps>().slabs.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_ExtractLightmapsFirstFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ExtractLightmapsSteadyFrame(benchmark::State& state) {
  Scene scene;
  scene.reset_lightmaps();
  auto system = kelvra_ecs::into_system<&kelvra_pbr::lightmap::extract_lightmaps>();
  (void)system.initialize(scene.render);
  (void)system.run(scene.render);
  // Guards the measurement: a mesh without a slot or an image still pending would leave work over
  // for the timed frames. `SkipWithError` does not leave the function, hence the `return`.
  if (scene.render.resource<RenderLightmaps>().lightmap_by_entity.size() != MESHES ||
      !scene.render.resource<RenderLightmaps>().pending_lightmaps.empty()) {
    state.SkipWithError("the first frame did not place and store every lightmap");
    return;
  }
  for (auto _ : state) {
    // Moves time on in the main world without touching a component, so the change filters have a
    // new frame to examine and nothing new to find.
    scene.main.increment_change_tick();
    (void)system.run(scene.render);
    benchmark::DoNotOptimize(scene.render.resource<RenderLightmaps>().pending_lightmaps.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_ExtractLightmapsSteadyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same query and change filters, visiting what matches and nothing else.
struct MatchCount {
  // A running total over all runs, including the untimed first one, so it is not a per-frame
  // figure.
  std::size_t count = 0;
};

// Counts in a local and writes the resource once at the end, which keeps the resource access out
// of the per-entity work.
void bare_changed_query(kelvra_ecs::ResMut<MatchCount> matched, kelvra_render::Extract<ChangedLightmapsQuery> changed) {
  std::size_t count = 0;
  changed->for_each([&](kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&, const Lightmap&) {
    ++count;
  });
  matched.get_mut().count += count;
}

void BM_BareChangedQuerySteadyFrame(benchmark::State& state) {
  Scene scene;
  // The system takes `MatchCount` as a parameter, so the resource is in place before it is
  // initialized and run.
  scene.render.init_resource<MatchCount>();
  auto system = kelvra_ecs::into_system<&bare_changed_query>();
  (void)system.initialize(scene.render);
  (void)system.run(scene.render);
  for (auto _ : state) {
    scene.main.increment_change_tick();
    (void)system.run(scene.render);
    benchmark::DoNotOptimize(scene.render.resource<MatchCount>().count);
  }
  // Counts the meshes in the scene, not the matches, so the rate compares directly with that of
  // the steady extraction.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_BareChangedQuerySteadyFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace lightmap_bench
