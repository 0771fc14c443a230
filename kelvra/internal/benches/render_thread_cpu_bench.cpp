#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <platform/gpu/gpu.hpp>

#include <time.h>

#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

// What the whole process spends on the CPU per frame of a one-cube app on the null back end, with
// the render world's frame on the main thread and on the render thread. Threads that wait (the
// compute pool's workers, the main thread waiting for the render sub-app, the render thread
// waiting for the next extraction) should sleep, so the render thread may shorten the frame but
// should add little CPU. `process_cpu_us` is the process's CPU time per frame; the real time is
// the frame's wall time.
namespace render_thread_cpu_bench {

namespace gpu = platform::gpu;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
// Frames run before timing: start-up, the pipelines' compilation and the first builds.
constexpr int WARM_UP_FRAMES = 60;

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The default group without the window runner, a window stand-in with no display (a headless
// surface on the null back end), one `Camera3d` and one lit cube, run through its warm-up frames.
std::unique_ptr<kelvra_app::App> make_app(bool render_thread) {
  auto app = std::make_unique<kelvra_app::App>();
  kelvra_ecs::EntityWorldMut primary = kelvra_internal::bench_support::start_with_primary_window(
      *app,
      kelvra_internal::bench_support::headless_plugins("render_thread_cpu_bench", gpu::Backends::NOOP,
                                                       render_thread, false),
      WIDTH, HEIGHT);
  kelvra_ecs::World& world = app->world();
  primary.insert(kelvra_window::raw_handle::RawHandleWrapper(std::make_shared<int>(0),
                                                             kelvra_window::raw_handle::RawWindowHandle{1},
                                                             kelvra_window::raw_handle::RawDisplayHandle{}));
  world.spawn(std::tuple{kelvra_camera::Camera3d{}, kelvra_camera::camera::Camera{},
                         kelvra_transform::Transform::from_xyz(0.0F, 2.0F, 6.0F)});

  using kelvra_pbr::pbr_material::StandardMaterial;
  auto mesh = world.resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>().add(
      kelvra_mesh::CuboidMeshBuilder{}.build());
  auto material = world.resource_mut<kelvra_asset::Assets<StandardMaterial>>().add(StandardMaterial{});
  world.spawn(std::tuple{kelvra_mesh::Mesh3d{std::move(mesh)},
                         kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{std::move(material)},
                         kelvra_transform::Transform::from_xyz(0.0F, 0.5F, 0.0F)});

  for (int i = 0; i < WARM_UP_FRAMES; ++i) app->update();
  return app;
}

// The app lives for one run of the benchmark (a fixed number of frames, so one run): a render
// thread still running while the process's statics go away would send into a channel already gone.
void run(benchmark::State& state, bool render_thread) {
  const std::unique_ptr<kelvra_app::App> app = make_app(render_thread);
  const double before = process_cpu_seconds();
  for (auto _ : state) app->update();
  const double spent = process_cpu_seconds() - before;
  state.counters["process_cpu_us"] = 1e6 * spent / static_cast<double>(state.iterations());
}

constexpr int FRAMES = 2000;

void BM_OneCubeFrameCpu(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_OneCubeFrameCpu)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(FRAMES);

void BM_OneCubeFrameCpuRenderThread(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_OneCubeFrameCpuRenderThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(FRAMES);

}  // namespace render_thread_cpu_bench
