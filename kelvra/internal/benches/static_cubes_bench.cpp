#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/pbr_plugin.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

// The CPU cost of a frame of N cubes of one mesh and one standard material that do not change
// between frames, on the null back end with the render world's frame on the main thread, the
// default group's plugins and no light. The cubes lie on a square grid on y = 0, all in view of one
// camera that looks straight down and draws into a small image. Each path of instance building is
// timed: the CPU path (`gpu_mesh_building` off) and the GPU-preprocessing path.
//
// - `BM_StaticCubesNull`: nothing changes between frames; the frame should cost what an empty
//   frame costs plus what the renderer must redo for unchanged cubes.
// - `BM_MovedCubesNull`: before each frame 1 % of the cubes (at least one) move a little, the same
//   ones back and forth: the frame after a small change.
//
// Arguments: the path (0 CPU, 1 GPU) and the cube count (1, 1,000, 10,000, 100,000).
namespace static_cubes_bench {

namespace gpu = platform::gpu;

constexpr float SPACING = 0.1F;
constexpr float CUBE_EDGE = 0.05F;
// The target image is small: the cubes' cost on the CPU is what is timed.
constexpr std::uint32_t IMAGE_SIZE = 64;
// Frames run before timing: start-up, the pipelines' compilation and the first specialization.
constexpr int WARM_UP_FRAMES = 20;

enum class Path : std::uint8_t { Cpu, Gpu };

struct Scene {
  std::unique_ptr<kelvra_app::App> app;
  std::vector<kelvra_ecs::Entity> cubes;
};

std::unique_ptr<Scene> make_scene(Path path, std::size_t count) {
  auto scene = std::make_unique<Scene>();
  scene->app = std::make_unique<kelvra_app::App>();
  kelvra_app::App& app = *scene->app;
  kelvra_pbr::PbrPlugin pbr;
  pbr.gpu_mesh_building = path == Path::Gpu;
  kelvra_app::PluginGroupBuilder plugins = kelvra_internal::bench_support::headless_plugins(
      "static_cubes_bench", gpu::Backends::NOOP, false, true);
  plugins.set(std::move(pbr));
  app.add_plugins(std::move(plugins));
  while (app.plugins_state() == kelvra_app::PluginPhase::Pending) {
  }
  app.finish();
  app.cleanup();

  kelvra_ecs::World& world = app.world();
  // Without an open window the app would exit, and say so every frame.
  kelvra_window::window::Window window;
  window.resolution.set_physical_resolution(IMAGE_SIZE, IMAGE_SIZE);
  world.spawn(std::tuple{std::move(window), kelvra_window::window::PrimaryWindow{}});

  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  const float extent = static_cast<float>(side) * SPACING;
  kelvra_camera::camera::Camera camera;
  camera.target = kelvra_internal::bench_support::image_target(world, IMAGE_SIZE);
  kelvra_camera::projection::PerspectiveProjection projection;
  projection.fov = std::numbers::pi_v<float> / 2.0F;
  projection.far = 2.0F * extent + 10.0F;
  // A 90-degree view from half the field's width (plus a margin) above its centre sees all of it.
  kelvra_transform::Transform camera_at =
      kelvra_transform::Transform::from_xyz(0.0F, extent * 0.75F + 1.0F, 0.0F);
  camera_at.rotation = vecmath::Quat::from_rotation_x(-std::numbers::pi_v<float> / 2.0F);
  world.spawn(std::tuple{kelvra_camera::Camera3d{}, std::move(camera),
                         kelvra_camera::projection::Projection(projection), camera_at});

  auto mesh =
      world.resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>().add(kelvra_mesh::CuboidMeshBuilder{
          vecmath::Vec3{CUBE_EDGE / 2.0F, CUBE_EDGE / 2.0F,
                        CUBE_EDGE / 2.0F}}.build());
  auto material = world.resource_mut<kelvra_asset::Assets<kelvra_pbr::pbr_material::StandardMaterial>>().add(
      kelvra_pbr::pbr_material::StandardMaterial{});
  scene->cubes.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    const float x = (static_cast<float>(n % side) + 0.5F) * SPACING - extent / 2.0F;
    const float z = (static_cast<float>(n / side) + 0.5F) * SPACING - extent / 2.0F;
    scene->cubes.push_back(
        world
            .spawn(std::tuple{
                kelvra_mesh::Mesh3d{mesh},
                kelvra_pbr::mesh_material::MeshMaterial3d<kelvra_pbr::pbr_material::StandardMaterial>{
                    material},
                kelvra_transform::Transform::from_xyz(x, CUBE_EDGE / 2.0F, z)})
            .id());
  }
  for (int i = 0; i < WARM_UP_FRAMES; ++i) app.update();
  return scene;
}

// One scene per (path, count), kept across the benchmarks and their repetitions.
Scene& scene_for(const benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Scene>> scenes;
  std::unique_ptr<Scene>& scene = scenes[{state.range(0), state.range(1)}];
  if (!scene)
    scene = make_scene(state.range(0) == 0 ? Path::Cpu : Path::Gpu, static_cast<std::size_t>(state.range(1)));
  return *scene;
}

void BM_StaticCubesNull(benchmark::State& state) {
  kelvra_app::App& app = *scene_for(state).app;
  for (auto _ : state) app.update();
  state.counters["cubes"] = static_cast<double>(state.range(1));
}

void BM_MovedCubesNull(benchmark::State& state) {
  Scene& scene = scene_for(state);
  kelvra_app::App& app = *scene.app;
  kelvra_ecs::World& world = app.world();
  const std::size_t moved = std::max<std::size_t>(scene.cubes.size() / 100, 1);
  const std::size_t stride = scene.cubes.size() / moved;
  float offset = CUBE_EDGE / 4.0F;
  for (auto _ : state) {
    for (std::size_t i = 0; i < moved; ++i)
      world.get_mut<kelvra_transform::Transform>(scene.cubes[i * stride])->translation.y += offset;
    offset = -offset;
    app.update();
  }
  state.counters["cubes"] = static_cast<double>(state.range(1));
  state.counters["moved"] = static_cast<double>(moved);
}

void counts(benchmark::internal::Benchmark* b) {
  for (const std::int64_t path : {0, 1}) {
    for (const std::int64_t count : {1, 1'000, 10'000, 100'000}) b->Args({path, count});
  }
  b->ArgNames({"gpu", "cubes"});
}

BENCHMARK(BM_StaticCubesNull)->Apply(counts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovedCubesNull)->Apply(counts)->Unit(benchmark::kMillisecond);

}  // namespace static_cubes_bench
