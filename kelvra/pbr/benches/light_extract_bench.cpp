/*
 * Times `extract_lights` against a plain system that reads the same main world. Each benchmark
 * builds a main world and a render world, linked by `RenderEntity` components and a `MainWorld`
 * resource, then runs one system on the render world over and over. Both start from the set of
 * visible light entities, look up each light's components, and turn its per-face mesh lists into
 * render-world entities. The main world does not change after setup, so every iteration handles
 * the same lights and meshes. A system has to be initialized on the render world before its first
 * run.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvra_pbr/render/light/extract.hpp"

// Light extraction of 1,000 visible point lights (every tenth casting shadows, six faces of 20
// meshes each), its commands applied, against the least the same work can cost: one loop copying
// the same light components and translating the same meshes through `RenderEntity` into a vector.
namespace light_extract_bench {

namespace light = kelvra_pbr::render::light;
using kelvra_camera::primitives::CubemapFrusta;
using kelvra_camera::visibility::CubemapVisibleEntities;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_light::PointLight;
using kelvra_render::MainEntity;
using kelvra_render::sync_world::RenderEntity;
using kelvra_transform::GlobalTransform;

constexpr std::size_t LIGHTS = 1'000;
constexpr std::size_t MESHES_PER_FACE = 20;
// Fewer than the 120,000 references the lights make, so lights share meshes. It must stay at 120
// or more, or one light would list the same mesh twice.
constexpr std::size_t MESHES = 4'000;

struct Scene {
  kelvra_ecs::World main;
  kelvra_ecs::World render;

  Scene() {
    std::vector<Entity> meshes;
    meshes.reserve(MESHES);
    for (std::size_t i = 0; i < MESHES; ++i) {
      // Each main-world mesh points to an empty twin in the render world, which is what the entity
      // lookup during extraction returns.
      meshes.push_back(main.spawn(RenderEntity{render.spawn_empty().id()}).id());
    }
    kelvra_light::GlobalVisibleClusterableObjects visible;
    for (std::size_t i = 0; i < LIGHTS; ++i) {
      CubemapVisibleEntities faces;
      for (std::size_t face = 0; face < 6; ++face) {
        for (std::size_t m = 0; m < MESHES_PER_FACE; ++m) {
          // Light i starts at mesh 7i, and each face takes the next 20: light 1, face 2 begins at
          // 7 + 40 = 47. The remainder wraps the later lights round to the start.
          faces.data[face].entities.push_back(meshes[(i * 7 + face * MESHES_PER_FACE + m) % MESHES]);
        }
      }
      PointLight point;
      // Lights 0, 10, 20 and so on, 100 in all.
      point.shadows_enabled = i % 10 == 0;
      const Entity e =
          main.spawn(std::tuple<PointLight, RenderEntity, CubemapVisibleEntities, GlobalTransform,
                                ViewVisibility>(
                         point, RenderEntity{render.spawn_empty().id()}, std::move(faces),
                         GlobalTransform::from_xyz(static_cast<float>(i), 0.0F, 0.0F), ViewVisibility{true}))
              .id();
      // Both systems find their lights through this set, so a light left out of it would not be
      // extracted.
      visible.entities.insert(e);
    }
    main.insert_resource(std::move(visible));
    main.insert_resource(kelvra_light::PointLightShadowMap{});
    main.insert_resource(kelvra_light::DirectionalLightShadowMap{});
    // Comes last, once the main world is filled; the `Extract` parameters read the main world
    // through this resource.
    render.insert_resource(kelvra_render::MainWorld(main));
  }
};

// ---- the reference loop

struct CopiedLight {
  Entity render_entity;
  PointLight light;
  GlobalTransform transform;
  CubemapFrusta frusta;
};

// Lives in the render world as a resource, so its vectors keep their capacity from one run to the
// next.
struct ReferenceOutput {
  std::vector<CopiedLight> lights;
  std::vector<std::pair<Entity, MainEntity>> meshes;
};

using ReferenceLightQuery =
    kelvra_ecs::Query<std::tuple<RenderEntity, const PointLight&, const CubemapVisibleEntities&,
                                 const GlobalTransform&, const ViewVisibility&, const CubemapFrusta&>>;

// Copies every visible light and all its face lists, whether or not the light casts shadows.
void reference_extraction(
    kelvra_ecs::ResMut<ReferenceOutput> output,
    kelvra_render::Extract<kelvra_ecs::Res<kelvra_light::cluster::GlobalVisibleClusterableObjects>> visible,
    kelvra_render::Extract<ReferenceLightQuery> lights,
    kelvra_render::Extract<light::RenderEntityLookup> mapper) {
  ReferenceOutput& out = *output;
  // Clearing keeps the memory, so with the capacity reserved by the benchmark the pushes do not
  // allocate.
  out.lights.clear();
  out.meshes.clear();
  for (const Entity entity : visible->entities) {
    auto found = lights->get(entity);
    // An entity in the visible set that lacks one of the queried components is passed over.
    if (!found) continue;
    auto&& [render_entity, point, faces, transform, view_visibility, frusta] = *found;
    if (!view_visibility.get()) continue;
    out.lights.push_back(CopiedLight{render_entity, point, transform, frusta});
    for (const auto& face : faces.data) {
      for (const Entity mesh : face.entities) {
        auto twin = mapper->get(mesh);
        // A mesh without a twin still gets an entry, with a placeholder, so the output has one
        // pair per listed mesh.
        out.meshes.emplace_back(twin ? *twin : kelvra_ecs::PLACEHOLDER, MainEntity{mesh});
      }
    }
  }
}

void BM_ExtractLights(benchmark::State& state) {
  Scene scene;
  auto system = kelvra_ecs::into_system<&light::extract_lights>();
  (void)system.initialize(scene.render);
  (void)system.run(scene.render);  // the first frame has no lists to reset yet
  for (auto _ : state) {
    (void)system.run(scene.render);
    // Makes the compiler treat the written memory as read, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LIGHTS));
}
BENCHMARK(BM_ExtractLights)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ExtractLightsReference(benchmark::State& state) {
  Scene scene;
  ReferenceOutput output;
  output.lights.reserve(LIGHTS);
  // 1,000 lights with 6 faces of 20 meshes: 120,000 pairs.
  output.meshes.reserve(LIGHTS * 6 * MESHES_PER_FACE);
  // The reserved capacity moves along with the vectors, so the results must be read from the
  // resource and no longer from `output`.
  scene.render.insert_resource(std::move(output));
  auto system = kelvra_ecs::into_system<&reference_extraction>();
  (void)system.initialize(scene.render);
  for (auto _ : state) {
    (void)system.run(scene.render);
    benchmark::DoNotOptimize(scene.render.resource<ReferenceOutput>().meshes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LIGHTS));
}
BENCHMARK(BM_ExtractLightsReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace light_extract_bench
