#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>
#include <kelvra_pbr/deferred/deferred_lighting.hpp>
#include <kelvra_pbr/material/opaque_renderer_method.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_render/diagnostic/install.hpp>
#include <kelvra_render/diagnostic/shared_render_diagnostics.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// The cost of single render passes, forward against deferred, on the software Vulkan driver at
// 1280 x 720, in the lit pixel tests' directional scene: a white unit cube on a grey (0.25) plane of
// half size 6 under one shadow-casting sun of 2000 lux from (-0.7, -0.6, -0.4), seen from
// (0, 7, 2.5) toward the origin by a default perspective camera; no tonemapping, no dithering, no
// multisampling, cleared to black.
//
// - Forward: the camera has no prepass and both materials are drawn forward; the figure is the main
//   opaque pass ("main_opaque_pass_3d"), which shades every surface.
// - Deferred: the camera has `DeferredPrepass` and `DepthPrepass` and both materials are drawn
//   deferred; the figures are the G-buffer pass ("early deferred prepass"), which writes every
//   surface's material data, and the lighting pass ("deferred_lighting"), one full-screen triangle
//   that shades the pixels the G-buffer pass covered.
//
// Two ways of timing, each frame waited for on the GPU:
// - GPU timestamps: a diagnostics recorder in the render world writes a timestamp at the start and
//   at the end of every measured pass and reads them back; it delivers a frame's figures while the
//   next frame begins. A pass's span starts after its attachments' load operations: the clears at
//   the start of a pass are not part of its figure.
// - Wall-time differences: frames with the pass's work and frames without it, interleaved one for
//   one, everything else the same; the difference of their wall times is what the work adds to a
//   frame, set beside the timestamps' figure of the frames with it (`gpu_ms`). The lighting pass is
//   left out by marking its view `SkipDeferredLighting`; the forward and G-buffer passes lose their
//   draws by hiding the cube and the plane, which then cast no shadows in either frame, so that the
//   shadow passes are the same in both.
// On this driver the forward and lighting passes' timestamps agree with the wall-time differences
// within a few per cent, while the G-buffer pass's timestamps often miss most of its work.
//
// The figures, each a benchmark's time:
// - `BM_ForwardOpaquePass`: the forward opaque pass's timestamps; `BM_ForwardOpaquePassWallTime`
//   the same pass by wall-time difference;
// - `BM_DeferredGBufferPass`: the G-buffer pass by wall-time difference, the lighting pass left out
//   of both frames;
// - `BM_DeferredLightingPass`: the lighting pass's timestamps, with forward frames interleaved one
//   for one: the forward opaque pass's mean of the same stretch of the run (`forward_opaque_ms`),
//   the ratio of the two means (`lighting_over_forward`) and the G-buffer pass's timestamps in the
//   deferred frames (`gbuffer_gpu_ms`); `BM_DeferredLightingPassWallTime` the lighting pass by
//   wall-time difference.
// The goal is a lighting pass within 1.5 times the forward opaque pass; it is reported, never
// asserted.
namespace deferred_lighting_bench {

namespace gpu = platform::gpu;
namespace diagnostic = kelvra_render::diagnostic;
using kelvra_internal::bench_support::vulkan_available;
using vecmath::Vec3;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
const Vec3 EYE{0.0F, 7.0F, 2.5F};
const Vec3 SUN_DIRECTION = Vec3{-0.7F, -0.6F, -0.4F}.normalize();
constexpr float SUN_ILLUMINANCE = 2000.0F;
constexpr float PLANE_HALF = 6.0F;
constexpr float PLANE_GREY = 0.25F;

// Frames run before timing: start-up, the pipelines' compilation, the shadow views' first frames.
constexpr int WARM_UP_FRAMES = 30;
constexpr int ITERATIONS = 30;
// Updates one sample may take before its frame's figures are given up for lost.
constexpr int FRAMES_PER_SAMPLE = 4;
// Frames run after the cube and the plane stop or start casting shadows, before timing.
constexpr int SETTLE_FRAMES = 5;

constexpr std::string_view FORWARD_OPAQUE_PASS = "main_opaque_pass_3d";
constexpr std::string_view GBUFFER_PASS = "early deferred prepass";
constexpr std::string_view LIGHTING_PASS = "deferred_lighting";

enum class Path : std::uint8_t { Forward, Deferred };

using kelvra_internal::bench_support::Diagnostics;
using kelvra_internal::bench_support::facing;
using kelvra_internal::bench_support::gpu_ms;

struct Scene {
  std::unique_ptr<kelvra_app::App> app;
  // Shares its slot with the render world's: the latest frame's figures.
  diagnostic::SharedRenderDiagnostics delivered;
  // The cube and the plane.
  std::vector<kelvra_ecs::Entity> meshes;
  std::size_t updates = 0;
  std::chrono::steady_clock::duration update_time{};

  // One frame, waited for on the GPU; answers its wall time in milliseconds.
  double update() {
    const auto start = std::chrono::steady_clock::now();
    app->update();
    (void)app->world().resource<kelvra_render::renderer::RenderDevice>().gpu_device().poll(
        gpu::PollType::Wait);
    const auto took = std::chrono::steady_clock::now() - start;
    update_time += took;
    ++updates;
    return std::chrono::duration<double, std::milli>(took).count();
  }

  // The figures the recorder delivered since the slot was last emptied, emptying it; none when no
  // frame was delivered.
  std::optional<Diagnostics> take_delivered() {
    auto frame = delivered.latest();
    if (!frame || frame->empty()) return std::nullopt;
    delivered.replace({});
    return frame;
  }

  // The figures of the next frame the recorder delivers, each frame taken once; none when no frame
  // delivers within a few updates.
  std::optional<Diagnostics> next_frame() {
    for (int i = 0; i < FRAMES_PER_SAMPLE; ++i) {
      update();
      if (auto frame = take_delivered()) return frame;
    }
    return std::nullopt;
  }

  // The next frame's GPU time of `pass`; none when the frame does not come or lacks the pass.
  std::optional<double> sample(std::string_view pass) {
    const auto frame = next_frame();
    if (!frame) return std::nullopt;
    return gpu_ms(*frame, pass);
  }

  // Whether the deferred camera's lighting pass is left out of the next frames: its render-world
  // view gets or loses `SkipDeferredLighting`, which the render world keeps from frame to frame.
  void skip_lighting(bool skip) {
    kelvra_ecs::World& render = app->get_sub_app_mut(kelvra_render::RenderApp{})->world();
    std::vector<kelvra_ecs::Entity> views;
    {
      kelvra_ecs::QueryState<kelvra_ecs::Entity,
                             std::tuple<kelvra_ecs::With<kelvra_render::view::ExtractedView>,
                                        kelvra_ecs::With<kelvra_core_pipeline::prepass::DeferredPrepass>>>
          state(render);
      for (const kelvra_ecs::Entity entity : state.query(render).iter()) views.push_back(entity);
    }
    for (const kelvra_ecs::Entity entity : views) {
      if (skip) {
        render.entity_mut(entity).insert(kelvra_pbr::deferred::SkipDeferredLighting{});
      } else {
        render.entity_mut(entity).remove<kelvra_pbr::deferred::SkipDeferredLighting>();
      }
    }
  }

  // Whether the cube and the plane are drawn, in the next frames.
  void show_meshes(bool shown) {
    using kelvra_camera::visibility::Visibility;
    for (const kelvra_ecs::Entity mesh : meshes)
      app->world().entity_mut(mesh).insert(Visibility(shown ? Visibility::Inherited : Visibility::Hidden));
  }

  // Whether the cube and the plane cast shadows, from the next frames on, which are run.
  void cast_shadows(bool cast) {
    for (const kelvra_ecs::Entity mesh : meshes) {
      if (cast) {
        app->world().entity_mut(mesh).remove<kelvra_light::NotShadowCaster>();
      } else {
        app->world().entity_mut(mesh).insert(kelvra_light::NotShadowCaster{});
      }
    }
    for (int i = 0; i < SETTLE_FRAMES; ++i) (void)update();
  }

  // The mean wall time of the frames since the last reset.
  [[nodiscard]] double frame_ms() const {
    if (updates == 0) return 0.0;
    return std::chrono::duration<double, std::milli>(update_time).count() / static_cast<double>(updates);
  }
  void reset_frame_time() {
    updates = 0;
    update_time = {};
  }
};

std::unique_ptr<Scene> make_scene(Path path) {
  auto scene = std::make_unique<Scene>();
  auto [app, delivered] =
      kelvra_internal::bench_support::diagnosed_vulkan_app("deferred_lighting_bench", WIDTH, HEIGHT);
  scene->app = std::move(app);
  scene->delivered = std::move(delivered);
  kelvra_ecs::World& world = scene->app->world();

  kelvra_camera::camera::Camera camera;
  camera.target = kelvra_internal::bench_support::image_target(world, WIDTH, HEIGHT);
  camera.clear_color =
      kelvra_camera::clear_color::ClearColorConfig::Custom{kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}};
  kelvra_transform::Transform eye = kelvra_transform::Transform::from_xyz(EYE.x, EYE.y, EYE.z);
  eye.rotation = facing(Vec3{0.0F, 0.0F, 0.0F} - EYE);
  kelvra_ecs::EntityWorldMut camera_entity = world.spawn(std::tuple{
      kelvra_camera::Camera3d{}, std::move(camera),
      kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
      kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
      kelvra_core_pipeline::tonemapping::DebandDither(
          kelvra_core_pipeline::tonemapping::DebandDither::Disabled),
      kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), eye});
  if (path == Path::Deferred) {
    camera_entity.insert(kelvra_core_pipeline::prepass::DeferredPrepass{});
    camera_entity.insert(kelvra_core_pipeline::prepass::DepthPrepass{});
  }

  using kelvra_pbr::material::OpaqueRendererMethod;
  using kelvra_pbr::pbr_material::StandardMaterial;
  const auto spawn = [&](kelvra_mesh::Mesh mesh, float grey, kelvra_transform::Transform at) {
    StandardMaterial material;
    material.base_color = kelvra_color::LinearRgba{grey, grey, grey, 1.0F};
    material.opaque_render_method =
        path == Path::Deferred ? OpaqueRendererMethod::Deferred : OpaqueRendererMethod::Forward;
    auto mesh_handle = world.resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>().add(std::move(mesh));
    auto material_handle =
        world.resource_mut<kelvra_asset::Assets<StandardMaterial>>().add(std::move(material));
    scene->meshes.push_back(
        world
            .spawn(std::tuple{
                kelvra_mesh::Mesh3d{std::move(mesh_handle)},
                kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{std::move(material_handle)}, at})
            .id());
  };
  spawn(kelvra_mesh::CuboidMeshBuilder{}.build(), 1.0F,
        kelvra_transform::Transform::from_xyz(0.0F, 0.5F, 0.0F));
  kelvra_mesh::PlaneMeshBuilder plane;
  plane.plane.half_size = {PLANE_HALF, PLANE_HALF};
  spawn(plane.build(), PLANE_GREY, kelvra_transform::Transform::from_xyz(0.0F, 0.0F, 0.0F));

  kelvra_light::DirectionalLight sun;
  sun.shadows_enabled = true;
  sun.illuminance = SUN_ILLUMINANCE;
  world.spawn(std::tuple{sun, kelvra_transform::Transform::from_rotation(facing(SUN_DIRECTION))});

  for (int i = 0; i < WARM_UP_FRAMES; ++i) (void)scene->update();
  return scene;
}

// One scene per path, made on first use and kept for the rest of the run.
Scene& scene(Path path) {
  static std::unique_ptr<Scene> scenes[2];
  std::unique_ptr<Scene>& made = scenes[static_cast<std::size_t>(path)];
  if (!made) made = make_scene(path);
  return *made;
}

struct Mean {
  double sum = 0.0;
  std::size_t count = 0;
  void add(double value) {
    sum += value;
    ++count;
  }
  [[nodiscard]] double value() const { return count == 0 ? 0.0 : sum / static_cast<double>(count); }
};

void skip_missing(benchmark::State& state, std::string_view pass) {
  const std::string message =
      "no GPU time of the pass \"" + std::string(pass) + "\" came back from the render diagnostics";
  state.SkipWithError(message.c_str());
}

// The pass's GPU time in one frame as each iteration's manual time.
void time_pass(benchmark::State& state, Path path, std::string_view pass) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  Scene& s = scene(path);
  s.reset_frame_time();
  for (auto _ : state) {
    const auto ms = s.sample(pass);
    if (!ms) {
      skip_missing(state, pass);
      return;
    }
    state.SetIterationTime(*ms / 1000.0);
  }
  state.counters["frame_ms"] = s.frame_ms();
}

void BM_ForwardOpaquePass(benchmark::State& state) { time_pass(state, Path::Forward, FORWARD_OPAQUE_PASS); }
BENCHMARK(BM_ForwardOpaquePass)->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS)->UseManualTime();

// Pairs of frames, with `pass`'s work (`work(true)` before the frame) and without it, interleaved;
// each pair's manual time is the difference of the two frames' wall times (of either sign: their
// sum over the pairs is what counts). A frame's figures arrive during the next frame, so the
// timestamps of a frame with the work are read after the frame without it.
void time_difference(benchmark::State& state, Scene& s, std::string_view pass,
                     const std::function<void(bool)>& work) {
  (void)s.take_delivered();
  Mean with, without, gpu;
  for (auto _ : state) {
    work(true);
    const double worked = s.update();
    work(false);
    const double idle = s.update();
    state.SetIterationTime((worked - idle) / 1000.0);
    with.add(worked);
    without.add(idle);
    const auto frame = s.take_delivered();
    const auto ms = frame ? gpu_ms(*frame, pass) : std::nullopt;
    if (!ms) {
      skip_missing(state, pass);
      break;
    }
    gpu.add(*ms);
  }
  work(true);
  state.counters["with_ms"] = with.value();
  state.counters["without_ms"] = without.value();
  state.counters["gpu_ms"] = gpu.value();
}

// The forward opaque pass with and without its draws.
void BM_ForwardOpaquePassWallTime(benchmark::State& state) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  Scene& forward = scene(Path::Forward);
  forward.cast_shadows(false);
  time_difference(state, forward, FORWARD_OPAQUE_PASS, [&](bool draw) { forward.show_meshes(draw); });
  forward.cast_shadows(true);
}
BENCHMARK(BM_ForwardOpaquePassWallTime)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ITERATIONS)
    ->UseManualTime();

// The G-buffer pass with and without its draws; the lighting pass is left out of both frames.
void BM_DeferredGBufferPass(benchmark::State& state) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  Scene& deferred = scene(Path::Deferred);
  deferred.skip_lighting(true);
  deferred.cast_shadows(false);
  time_difference(state, deferred, GBUFFER_PASS, [&](bool draw) { deferred.show_meshes(draw); });
  deferred.skip_lighting(false);
  deferred.cast_shadows(true);
}
BENCHMARK(BM_DeferredGBufferPass)->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS)->UseManualTime();

// The lighting pass's GPU time as the manual time; forward frames interleaved one for one give the
// forward opaque pass's mean of the same stretch and the ratio of the two.
void BM_DeferredLightingPass(benchmark::State& state) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  Scene& deferred = scene(Path::Deferred);
  Scene& forward = scene(Path::Forward);
  deferred.reset_frame_time();
  Mean lighting, opaque, gbuffer;
  for (auto _ : state) {
    const auto frame = deferred.next_frame();
    const auto lit = frame ? gpu_ms(*frame, LIGHTING_PASS) : std::nullopt;
    if (!lit) {
      skip_missing(state, LIGHTING_PASS);
      return;
    }
    state.SetIterationTime(*lit / 1000.0);
    lighting.add(*lit);
    if (const auto written = gpu_ms(*frame, GBUFFER_PASS)) gbuffer.add(*written);
    const auto shaded = forward.sample(FORWARD_OPAQUE_PASS);
    if (!shaded) {
      skip_missing(state, FORWARD_OPAQUE_PASS);
      return;
    }
    opaque.add(*shaded);
  }
  state.counters["frame_ms"] = deferred.frame_ms();
  state.counters["forward_opaque_ms"] = opaque.value();
  state.counters["lighting_over_forward"] = opaque.value() > 0.0 ? lighting.value() / opaque.value() : 0.0;
  state.counters["gbuffer_gpu_ms"] = gbuffer.value();
}
BENCHMARK(BM_DeferredLightingPass)->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS)->UseManualTime();

// The deferred frame with and without its lighting pass, shadows cast.
void BM_DeferredLightingPassWallTime(benchmark::State& state) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  Scene& deferred = scene(Path::Deferred);
  time_difference(state, deferred, LIGHTING_PASS, [&](bool light) { deferred.skip_lighting(!light); });
}
BENCHMARK(BM_DeferredLightingPassWallTime)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ITERATIONS)
    ->UseManualTime();

}  // namespace deferred_lighting_bench
