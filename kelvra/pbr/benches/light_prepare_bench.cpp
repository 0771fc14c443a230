/*
 * Runs `prepare_lights` on a small render world and sets two hand-written loops beside it, one for
 * each half of its work. `Scene` owns the device, the world, one camera view and the initialized
 * system; lights are added through it, and `frame` performs one complete preparation. The raw
 * loops borrow the scene's device and world but never call `frame`, so they pay only for the
 * sorting, records, views and inserts written out in them. Each pair reports the same number of
 * items per iteration, 1,000 lights or 227 shadow views, which makes the rates comparable.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/spot_light.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "../tests/render/render_device_support.hpp"
#include "kelvra_pbr/render/light/prepare.hpp"

// Light preparation on the null back end (2,048 texture array layers), one camera view.
//
// - Ordering and records: 1,000 shadow-casting point lights (341 get cube maps), none of them
//   owning shadow views, so the run is the ordering, the clusterable-object records and their
//   upload, the light block and the two shadow maps; against a loop sorting the same keys and
//   writing the same records into a list that is uploaded.
// - Shadow views in steady state: 32 point lights, 31 spot lights and one directional light of four
//   cascades (227 shadow views); against a loop creating the 227 single-layer views and inserting
//   the same four view records into 227 entities.
namespace light_prepare_bench {

namespace gpu = platform::gpu;
namespace light = kelvra_pbr::render::light;
using kelvra_ecs::Entity;
using kelvra_render::MainEntity;

// Raises a single limit above the defaults. A cube map takes six layers, so 2048 / 6 leaves room
// for 341 of them, the number the raw loop uses for its shadow flag.
kelvra_pbr::render::device_support::TestRenderDevice device() {
  gpu::Limits limits;
  limits.max_texture_array_layers = 2048;
  return kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
}

// The record is filled by position, so a change in the order of the struct's fields silently
// changes what these values mean.
light::ExtractedPointLight point_record(float x, bool spot) {
  light::ExtractedPointLight record{{1.0F, 1.0F, 1.0F, 1.0F},
                                    100.0F,
                                    10.0F,
                                    0.1F,
                                    kelvra_transform::GlobalTransform::from_xyz(x, 1.0F, 2.0F),
                                    true,
                                    0.08F,
                                    0.002F,
                                    0.1F,
                                    std::nullopt,
                                    false,
                                    false,
                                    true};
  // Having angles is the only thing that sets a spot light apart from a point light here.
  if (spot) record.spot_light_angles = std::pair{0.2F, 0.5F};
  return record;
}

struct Scene {
  // Inserts the resources, then the view, and initializes the system last. Members with
  // initializers are set up before this body runs, so `prepare` already exists by then.
  explicit Scene(bool observers) : gpu(device()) {
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.adapter);
    world.insert_resource(gpu.queue);
    world.init_resource<light::LightMeta>();
    world.insert_resource(kelvra_pbr::cluster::GlobalClusterableObjectMeta{
        kelvra_pbr::cluster::GpuClusterableObjectBuffer(gpu.device.get_supported_read_only_binding_type(3)), {}});
    world.init_resource<kelvra_render::texture::TextureCache>();
    world.insert_resource(kelvra_light::AmbientLight{});
    world.insert_resource(kelvra_light::PointLightShadowMap{});
    world.insert_resource(kelvra_light::DirectionalLightShadowMap{});
    world.init_resource<kelvra_render::render_phase::ViewBinnedRenderPhases<light::Shadow>>();
    world.init_resource<kelvra_render::camera::SortedCameras>();
    world.insert_resource(
        kelvra_render::batching::GpuPreprocessingSupport{kelvra_render::batching::GpuPreprocessingLevel::WithCulling});
    // Registered before the view and the lights are spawned, so the observers are in place for
    // every one of them. The ordering benchmark leaves them out, so that its lights own no shadow
    // views.
    if (observers) light::add_light_view_entity_observers(world);

    kelvra_render::view::ExtractedView extracted;
    extracted.viewport = vecmath::UVec4{0, 0, 1280, 720};
    extracted.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 16.0F / 9.0F, 0.1F);
    view = world
               .spawn(std::tuple{kelvra_camera::Camera3d{}, MainEntity{world.spawn_empty().id()}, extracted,
                                 kelvra_pbr::cluster::ExtractedClusterConfig{0.1F, 1000.0F, {16, 9, 24}}})
               .id();
    // The view is entered in the camera list by hand, since no other system runs in this world to
    // do it.
    world.resource_mut<kelvra_render::camera::SortedCameras>().field0.push_back({view, 0, std::nullopt, false});
    (void)prepare.initialize(world);
  }

  // Spawns a light with a main entity of its own, so no two lights share an identity. The main
  // entity lives in the same world and serves only as an id.
  Entity light(light::ExtractedPointLight record) {
    const Entity main = world.spawn_empty().id();
    const Entity entity = world
                              .spawn(std::tuple{std::move(record), kelvra_camera::primitives::CubemapFrusta{},
                                                kelvra_camera::primitives::Frustum{}, MainEntity{main}})
                              .id();
    // Carries out whatever commands the spawn queued, so the light is complete before the next
    // frame.
    world.flush();
    return entity;
  }

  // The order matters: the system queues its changes, `apply_deferred` brings them into the world,
  // and the texture cache is advanced once the frame's textures have been requested.
  void frame() {
    (void)prepare.run(world);
    prepare.apply_deferred(world);
    world.resource_mut<kelvra_render::texture::TextureCache>().update();
  }

  // Declared first and so destroyed last, after the world that holds resources made from it.
  kelvra_pbr::render::device_support::TestRenderDevice gpu;
  kelvra_ecs::World world;
  Entity view;
  decltype(kelvra_ecs::into_system<&light::prepare_lights>()) prepare =
      kelvra_ecs::into_system<&light::prepare_lights>();
};

void BM_PrepareLightsOrderingAndRecords(benchmark::State& state) {
  Scene scene(false);
  for (int i = 0; i < 1000; ++i) (void)scene.light(point_record(static_cast<float>(i), false));
  for (auto _ : state) scene.frame();
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PrepareLightsOrderingAndRecords)->Unit(benchmark::kMicrosecond);

void BM_OrderingAndRecordsRawLoop(benchmark::State& state) {
  Scene scene(false);
  // Tuples compare from left to right and false sorts before true, so negating a flag puts the
  // lights that have it first. The number at the end breaks ties.
  std::vector<std::pair<std::tuple<bool, bool, bool, std::uint64_t>, const light::ExtractedPointLight*>> keys;
  std::vector<light::ExtractedPointLight> lights;
  // Filled completely before the loop takes pointers into it; growing it later would leave the
  // keys pointing at freed memory.
  for (int i = 0; i < 1000; ++i) lights.push_back(point_record(static_cast<float>(i), false));
  auto& meta = scene.world.resource_mut<kelvra_pbr::cluster::GlobalClusterableObjectMeta>();
  const auto& device = scene.world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& queue = scene.world.resource<kelvra_render::renderer::RenderQueue>();
  std::vector<kelvra_pbr::cluster::GpuClusterableObject> records;
  for (auto _ : state) {
    keys.clear();
    for (std::size_t i = 0; i < lights.size(); ++i) {
      // The flags are equal for all these lights, so the last part decides. It runs from 1000 down
      // to 1, which makes the sort reverse the whole list.
      keys.push_back({{false, !lights[i].shadows_enabled, !lights[i].volumetric, 1000 - i}, &lights[i]});
    }
    // Compares the keys without the pointers. No two keys are equal, so the result does not depend
    // on the sort being stable.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    records.clear();
    meta.index_by_entity.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const light::ExtractedPointLight& l = *keys[i].second;
      kelvra_pbr::cluster::GpuClusterableObject r;
      r.light_custom_data = vecmath::Vec4(0.0F, -1.0F, l.shadow_map_near_z, 0.0F);
      // Colour is scaled by intensity, and the last part is one over the squared range: intensity
      // 100 and range 10 give 100, 100, 100 and 0.01.
      r.color_inverse_square_range =
          vecmath::Vec4(l.color.red * l.intensity, l.color.green * l.intensity, l.color.blue * l.intensity,
                        1.0F / (l.range * l.range));
      r.position_radius = vecmath::Vec4(l.transform.translation(), l.radius);
      // Only the first 341 lights after sorting get the shadow flag, as many as fit in 2048 layers
      // at six per cube.
      r.flags = i < 341 ? kelvra_pbr::cluster::POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT : 0;
      r.shadow_depth_bias = l.shadow_depth_bias;
      r.shadow_normal_bias = l.shadow_normal_bias;
      r.shadow_map_near_z = l.shadow_map_near_z;
      records.push_back(r);
      // The keys are made-up entities with indices 1 to 1,000, not the scene's own; they give the
      // map as many distinct entries as there are lights.
      meta.index_by_entity.insert_or_assign(Entity::from_index(static_cast<std::uint32_t>(i + 1)), i);
    }
    // The list is replaced before the upload, so each iteration sends this iteration's records.
    meta.gpu_objects.replace_all(records);
    meta.gpu_objects.write_buffer(device, queue);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OrderingAndRecordsRawLoop)->Unit(benchmark::kMicrosecond);

// 32 point lights, 31 spot lights and a directional light of four cascades for the one view.
void add_shadow_view_lights(Scene& scene) {
  // Point lights have six faces, spot lights one view and the directional light four cascades: 32
  // * 6 + 31 + 4 = 227.
  for (int i = 0; i < 32; ++i) (void)scene.light(point_record(static_cast<float>(i), false));
  for (int i = 0; i < 31; ++i) (void)scene.light(point_record(static_cast<float>(i), true));
  light::ExtractedDirectionalLight directional{{1.0F, 1.0F, 1.0F, 1.0F},
                                              1000.0F,
                                              {},
                                              false,
                                              true,
                                              std::nullopt,
                                              true,
                                              0.02F,
                                              2.5F,
                                              {},
                                              {},
                                              {},
                                              {},
                                              false,
                                              0.0093F,
                                              1.0F};
  // Four bounds go with four cascades and four frusta. Both lists are stored under the scene's
  // view and must have the same length as the bounds.
  directional.cascade_shadow_config.bounds = {5.0F, 10.0F, 20.0F, 40.0F};
  directional.cascades[scene.view] = std::vector<kelvra_light::Cascade>(4);
  directional.frusta[scene.view] = std::vector<kelvra_camera::primitives::Frustum>(4);
  const Entity main = scene.world.spawn_empty().id();
  (void)scene.world.spawn(std::tuple{std::move(directional), MainEntity{main}});
  scene.world.flush();
}

void BM_PrepareLightsShadowViewsSteadyState(benchmark::State& state) {
  Scene scene(true);
  add_shadow_view_lights(scene);
  // The first frame creates the shadow maps and the shadow view entities. It is left out of the
  // timing, so the loop measures frames that find them in place.
  scene.frame();
  for (auto _ : state) scene.frame();
  state.SetItemsProcessed(state.iterations() * 227);
}
BENCHMARK(BM_PrepareLightsShadowViewsSteadyState)->Unit(benchmark::kMicrosecond);

void BM_ShadowViewsRawLoop(benchmark::State& state) {
  // Needed only for its device, its world and the id of its view; no lights are added.
  Scene scene(false);
  std::vector<Entity> entities;
  // Created once and used again in every iteration, so after the first round the inserts replace
  // components the entities already have.
  for (int i = 0; i < 227; ++i) entities.push_back(scene.world.spawn_empty().id());
  gpu::TextureDescriptor descriptor;
  // The layer count must be at least 227, because entity i uses layer i and the highest is 226.
  descriptor.size = gpu::Extent3d{1024, 1024, 256};
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  const auto texture =
      or_panic(scene.world.resource<kelvra_render::renderer::RenderDevice>().create_texture(descriptor));
  // Outlives the loop, so one queue serves all iterations.
  kelvra_ecs::CommandQueue queue;
  for (auto _ : state) {
    {
      // The inner block ends the life of `commands`, which refers to the queue and to the world's
      // entities, before the queue is applied to that world.
      kelvra_ecs::Commands commands(queue, scene.world.entities());
      for (std::uint32_t i = 0; i < entities.size(); ++i) {
        gpu::TextureViewDescriptor view;
        view.label = "shadow_map_texture_view";
        view.dimension = gpu::TextureViewDimension::D2;
        // One layer per view: each entity gets a view of its own, as an attachment for a single
        // shadow face or cascade would need.
        view.base_array_layer = i;
        view.array_layer_count = 1;
        kelvra_render::texture::DepthAttachment attachment(or_panic(texture.create_view(view)), 0.0F);
        kelvra_render::view::ExtractedView extracted;
        extracted.viewport = vecmath::UVec4{0, 0, 1024, 1024};
        // The entity and i together make each key different, so no two of the 227 views share an
        // identity.
        extracted.retained_view_entity = kelvra_render::RetainedViewEntity{MainEntity{entities[i]}, scene.view, i};
        commands.entity(entities[i])
            .insert(std::tuple<light::ShadowView, kelvra_render::view::ExtractedView, kelvra_camera::primitives::Frustum,
                               light::LightEntity>(
                light::ShadowView{std::move(attachment), "shadow_point_light_0_+x"}, extracted, {},
                light::LightEntity{light::LightEntity::Point{entities[i], 0}}));
      }
    }
    // Until here the inserts were only recorded. Applying them is part of the timed work, as
    // `apply_deferred` is in `frame`.
    queue.apply(scene.world);
  }
  state.SetItemsProcessed(state.iterations() * 227);
}
BENCHMARK(BM_ShadowViewsRawLoop)->Unit(benchmark::kMicrosecond);

}  // namespace light_prepare_bench
