#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

// A steady frame of a scene with shadows, on the software Vulkan driver and on the null back end:
// one point light (six cube faces) and one directional light with four cascades over 10,000 small
// cubes of one standard material, seen by one camera that draws into a small image.
//
// The field is a 100 x 100 grid of cubes of edge 0.05, 0.1 apart, on y = 0 within x, z of -5..5.
// The camera and the directional light both look straight down from 8 units above the field, the
// camera with a 90-degree field of view: every cube is inside the camera's frustum and the first
// cascade's slice (0.1 to 10 ahead), so each of the four cascades sees all of them. The point light
// hangs 1 unit above the field's centre: each cube falls into one face, sometimes two, so the six
// faces together see about one in six of their (face, caster) pairs; the bench counts and reports
// the visible share of all ten shadow views.
//
// Variants:
// - `Shadows`: both lights cast shadows;
// - `NoCasters`: both lights cast shadows, every cube has `NotShadowCaster`: the shadow views are
//   there and their passes clear and record nothing;
// - `NoShadows`: both lights with shadows off: no shadow views, no shadow passes.
// Each at the default shadow-map sizes (1024 per cube face, 2048 per cascade) and, on the Vulkan
// driver, at a smaller pair (256 and 512).
namespace shadow_passes_bench {

namespace gpu = platform::gpu;
using kelvra_internal::bench_support::vulkan_available;

constexpr std::uint32_t GRID = 100;
constexpr std::size_t CASTERS = std::size_t{GRID} * GRID;
constexpr float SPACING = 0.1F;
constexpr float CUBE_EDGE = 0.05F;
constexpr float CAMERA_HEIGHT = 8.0F;
constexpr float POINT_LIGHT_HEIGHT = 1.0F;
constexpr std::size_t CASCADES = 4;
constexpr std::size_t SHADOW_VIEWS = kelvra_camera::visibility::CubemapVisibleEntities::FACES + CASCADES;
// The target image is small, so that the main pass adds little beside the shadow passes.
constexpr std::uint32_t IMAGE_SIZE = 64;
// Frames run before timing: start-up, the pipelines' compilation and the first specialization.
constexpr int WARM_UP_FRAMES = 30;

enum class Shadows : std::uint8_t { On, NoCasters, Off };

struct MapSizes {
  std::size_t point = kelvra_light::PointLightShadowMap{}.size;
  std::size_t directional = kelvra_light::DirectionalLightShadowMap{}.size;
};

// The app with its scene, run through its warm-up frames.
struct Scene {
  std::unique_ptr<kelvra_app::App> app;
  kelvra_ecs::Entity camera;
  kelvra_ecs::Entity point_light;
  kelvra_ecs::Entity directional_light;

  // The (shadow view, caster) pairs the lights' visible lists hold for the camera, of
  // SHADOW_VIEWS * CASTERS; 0 without shadows.
  [[nodiscard]] std::size_t visible_pairs() const {
    kelvra_ecs::World& world = app->world();
    std::size_t pairs = 0;
    if (const auto* faces = world.get<kelvra_camera::visibility::CubemapVisibleEntities>(point_light)) {
      for (const auto& face : faces->data) pairs += face.entities.size();
    }
    if (const auto* cascades =
            world.get<kelvra_camera::visibility::CascadesVisibleEntities>(directional_light)) {
      if (const auto it = cascades->entities.find(camera); it != cascades->entities.end()) {
        for (const auto& cascade : it->second) pairs += cascade.entities.size();
      }
    }
    return pairs;
  }
};

std::unique_ptr<Scene> make_scene(gpu::Backends backends, Shadows shadows, MapSizes sizes) {
  auto scene = std::make_unique<Scene>();
  scene->app = std::make_unique<kelvra_app::App>();
  kelvra_app::App& app = *scene->app;
  app.add_plugins(
      kelvra_internal::bench_support::headless_plugins("shadow_passes_bench", backends, false, true));
  while (app.plugins_state() == kelvra_app::PluginPhase::Pending) {
  }
  app.finish();
  app.cleanup();

  kelvra_ecs::World& world = app.world();
  world.insert_resource(kelvra_light::PointLightShadowMap{sizes.point});
  world.insert_resource(kelvra_light::DirectionalLightShadowMap{sizes.directional});

  // Without an open window the app would exit, and say so every frame.
  kelvra_window::window::Window window;
  window.resolution.set_physical_resolution(IMAGE_SIZE, IMAGE_SIZE);
  world.spawn(std::tuple{std::move(window), kelvra_window::window::PrimaryWindow{}});

  kelvra_camera::camera::Camera camera;
  camera.target = kelvra_internal::bench_support::image_target(world, IMAGE_SIZE);

  // Straight down: local -z onto -y.
  const vecmath::Quat down = vecmath::Quat::from_rotation_x(-std::numbers::pi_v<float> / 2.0F);
  kelvra_camera::projection::PerspectiveProjection projection;
  projection.fov = std::numbers::pi_v<float> / 2.0F;
  kelvra_transform::Transform camera_at = kelvra_transform::Transform::from_xyz(0.0F, CAMERA_HEIGHT, 0.0F);
  camera_at.rotation = down;
  scene->camera = world
                      .spawn(std::tuple{kelvra_camera::Camera3d{}, std::move(camera),
                                        kelvra_camera::projection::Projection(projection),
                                        kelvra_core_pipeline::tonemapping::Tonemapping(
                                            kelvra_core_pipeline::tonemapping::Tonemapping::None),
                                        kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), camera_at})
                      .id();

  const bool cast = shadows != Shadows::Off;
  kelvra_light::PointLight point;
  point.shadows_enabled = cast;
  scene->point_light =
      world.spawn(std::tuple{point, kelvra_transform::Transform::from_xyz(0.0F, POINT_LIGHT_HEIGHT, 0.0F)})
          .id();
  kelvra_light::DirectionalLight directional;
  directional.shadows_enabled = cast;
  scene->directional_light =
      world.spawn(std::tuple{directional, kelvra_transform::Transform::from_rotation(down)}).id();

  auto mesh =
      world.resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>().add(kelvra_mesh::CuboidMeshBuilder{
          vecmath::Vec3{CUBE_EDGE / 2.0F, CUBE_EDGE / 2.0F,
                        CUBE_EDGE / 2.0F}}.build());
  auto material = world.resource_mut<kelvra_asset::Assets<kelvra_pbr::pbr_material::StandardMaterial>>().add(
      kelvra_pbr::pbr_material::StandardMaterial{});
  for (std::uint32_t i = 0; i < GRID; ++i) {
    for (std::uint32_t j = 0; j < GRID; ++j) {
      const float x = (static_cast<float>(i) + 0.5F) * SPACING - GRID * SPACING / 2.0F;
      const float z = (static_cast<float>(j) + 0.5F) * SPACING - GRID * SPACING / 2.0F;
      kelvra_ecs::EntityWorldMut cube = world.spawn(std::tuple{
          kelvra_mesh::Mesh3d{mesh},
          kelvra_pbr::mesh_material::MeshMaterial3d<kelvra_pbr::pbr_material::StandardMaterial>{material},
          kelvra_transform::Transform::from_xyz(x, CUBE_EDGE / 2.0F, z)});
      if (shadows == Shadows::NoCasters) cube.insert(kelvra_light::NotShadowCaster{});
    }
  }

  for (int i = 0; i < WARM_UP_FRAMES; ++i) {
    app.update();
    (void)app.world().resource<kelvra_render::renderer::RenderDevice>().gpu_device().poll(
        gpu::PollType::Wait);
  }
  if (shadows == Shadows::On && scene->visible_pairs() == 0)
    throw std::logic_error("the shadow views see no caster after the warm-up frames");
  return scene;
}

// Steady frames, each waited for on the GPU: with no surface to present, nothing else keeps the
// queue from running ever further behind on a driver that draws on the processor. The real time is
// the one to read: the driver rasterises on threads of its own.
void run(benchmark::State& state, const Scene& scene) {
  kelvra_app::App& app = *scene.app;
  const gpu::Device& device = app.world().resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  for (auto _ : state) {
    app.update();
    (void)device.poll(gpu::PollType::Wait);
  }
  state.counters["visible_share"] =
      static_cast<double>(scene.visible_pairs()) / static_cast<double>(SHADOW_VIEWS * CASTERS);
  state.counters["casters"] = static_cast<double>(CASTERS);
}

template <Shadows S>
void vulkan(benchmark::State& state) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  const MapSizes sizes{static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))};
  // One scene per size pair, kept across repetitions.
  static std::unique_ptr<Scene> scenes[2];
  std::unique_ptr<Scene>& scene = scenes[sizes.point == MapSizes{}.point ? 0 : 1];
  if (!scene) scene = make_scene(gpu::Backends::VULKAN, S, sizes);
  run(state, *scene);
}

template <Shadows S>
void null_back_end(benchmark::State& state) {
  static const std::unique_ptr<Scene> scene = make_scene(gpu::Backends::NOOP, S, MapSizes{});
  run(state, *scene);
}

// Point-light face and cascade sizes: the defaults, then a quarter of each side.
void sizes(benchmark::internal::Benchmark* b) {
  b->Args({static_cast<std::int64_t>(MapSizes{}.point), static_cast<std::int64_t>(MapSizes{}.directional)});
  b->Args({static_cast<std::int64_t>(MapSizes{}.point / 4),
           static_cast<std::int64_t>(MapSizes{}.directional / 4)});
  b->ArgNames({"point", "cascade"});
}

constexpr int VULKAN_ITERATIONS = 20;
constexpr int NULL_ITERATIONS = 50;

void BM_ShadowPassesVulkan(benchmark::State& state) { vulkan<Shadows::On>(state); }
BENCHMARK(BM_ShadowPassesVulkan)
    ->Apply(sizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(VULKAN_ITERATIONS)
    ->UseRealTime();

void BM_ShadowPassesNoCastersVulkan(benchmark::State& state) { vulkan<Shadows::NoCasters>(state); }
BENCHMARK(BM_ShadowPassesNoCastersVulkan)
    ->Apply(sizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(VULKAN_ITERATIONS)
    ->UseRealTime();

void BM_NoShadowsVulkan(benchmark::State& state) { vulkan<Shadows::Off>(state); }
BENCHMARK(BM_NoShadowsVulkan)
    ->Args({static_cast<std::int64_t>(MapSizes{}.point), static_cast<std::int64_t>(MapSizes{}.directional)})
    ->ArgNames({"point", "cascade"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(VULKAN_ITERATIONS)
    ->UseRealTime();

// The same frames on the null back end: what the engine's side of the frame costs (extraction,
// light preparation, specialization, queueing, command encoding) without a driver.
void BM_ShadowPassesNull(benchmark::State& state) { null_back_end<Shadows::On>(state); }
BENCHMARK(BM_ShadowPassesNull)->Unit(benchmark::kMillisecond)->Iterations(NULL_ITERATIONS)->UseRealTime();

void BM_NoShadowsNull(benchmark::State& state) { null_back_end<Shadows::Off>(state); }
BENCHMARK(BM_NoShadowsNull)->Unit(benchmark::kMillisecond)->Iterations(NULL_ITERATIONS)->UseRealTime();

}  // namespace shadow_passes_bench
