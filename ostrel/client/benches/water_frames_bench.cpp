// Whole frames of sixteen water planes on the software Vulkan driver, with and without
// `animate_water`: the four-by-four tiles' planes sharing the one water material and mesh, seen from
// above into a small image, each frame waited for on the GPU. `Animated` writes the phase every
// frame, so the render world prepares the material again and re-queues its sixteen meshes; `Still`
// prepares nothing after the first frames. Both run the same app (a switch turns the animation on),
// so the difference of the two is the animation's cost; run with
// --benchmark_enable_random_interleaving=true to spread the driver's noise over both.
// The water shader comes from the asset set named by OSTREL_BENCH_ASSETS (default: the release
// build's small set).

#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/terrain_grid.hpp"
#include "ostrel_client/environment/terrain_setup.hpp"
#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/water_material.hpp"

#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/panic_handler.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/camera_plugin.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/core_pipeline_plugin.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_diagnostic/diagnostics_plugin.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_input/input_plugin.hpp>
#include <kelvra_light/light_plugin.hpp>
#include <kelvra_log/log_plugin.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_plugin.hpp>
#include <kelvra_render/render_plugin.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_creation.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <kelvra_window/window_plugin.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace water_frames_bench {
namespace {

namespace gpu = platform::gpu;
using namespace ostrel_client::environment;
using vecmath::Vec3;

constexpr std::uint32_t IMAGE_SIZE = 128;
constexpr int WARM_UP_FRAMES = 60;
constexpr int TILES_PER_SIDE = 4;

// Whether `animate_water` runs this frame.
struct Animate {
  bool on = false;
};

std::filesystem::path bench_root() {
  const char* root = std::getenv("OSTREL_BENCH_ASSETS");
  return root != nullptr ? std::filesystem::path(root) : std::filesystem::path("build/release/assets-small");
}

bool vulkan_available() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  return !gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN).empty();
}

// The default group's plugins without an operating-system window or runner: the benchmark drives
// the updates, pipelines compile as they are queued.
void add_headless_plugins(kelvra_app::App& app) {
  kelvra_render::settings::GpuSettings settings;
  settings.backends = gpu::Backends::VULKAN;
  kelvra_render::RenderPlugin render;
  render.creation = kelvra_render::settings::RenderCreation::Automatic{settings};
  render.compile_pipelines_synchronously = true;
  kelvra_window::WindowPlugin window;
  window.primary_window_settings = std::nullopt;
  kelvra_asset::AssetPlugin assets;
  assets.asset_folder = std::filesystem::absolute(bench_root()).string();
  app.add_plugins(kelvra_app::PanicHandlerPlugin{}, kelvra_log::LogPlugin{}, kelvra_app::TaskPoolPlugin{},
                  kelvra_diagnostic::FrameCountPlugin{}, kelvra_time::TimePlugin{},
                  kelvra_transform::TransformPlugin{}, kelvra_diagnostic::DiagnosticsPlugin{},
                  kelvra_input::InputPlugin{}, std::move(window), kelvra_a11y::AccessibilityPlugin{},
                  std::move(assets), kelvra_scene::ScenePlugin{}, std::move(render));
  app.add_plugins(kelvra_image::ImagePlugin{}, kelvra_mesh::MeshPlugin{}, kelvra_camera::CameraPlugin{},
                  kelvra_light::LightPlugin{}, kelvra_core_pipeline::CorePipelinePlugin{},
                  kelvra_pbr::PbrPlugin{}, kelvra_gltf::GltfPlugin{}, kelvra_animation::AnimationPlugin{});
}

kelvra_camera::camera::RenderTarget image_target(kelvra_ecs::World& world) {
  const std::uint8_t clear[4] = {0, 0, 0, 255};
  kelvra_image::Image image =
      kelvra_image::Image::new_fill({IMAGE_SIZE, IMAGE_SIZE, 1}, gpu::TextureDimension::D2, clear,
                                    gpu::TextureFormat::Rgba8UnormSrgb, kelvra_asset::RenderAssetUsages{});
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST |
                                   gpu::TextureUsages::RENDER_ATTACHMENT;
  auto handle = world.resource_mut<kelvra_asset::Assets<kelvra_image::Image>>().add(std::move(image));
  return kelvra_camera::camera::RenderTarget::Image{
      kelvra_camera::camera::ImageRenderTarget{std::move(handle)}};
}

std::unique_ptr<kelvra_app::App> make_app() {
  auto app = std::make_unique<kelvra_app::App>();
  add_headless_plugins(*app);
  add_water_material(*app);
  app->init_resource<Terrain>();
  app->init_resource<Animate>();
  app->add_systems(
      kelvra_app::Update{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system<&animate_water>())
          .run_if(kelvra_ecs::into_system([](kelvra_ecs::Res<Animate> animate) { return animate->on; })));
  while (app->plugins_state() == kelvra_app::PluginPhase::Pending) {
  }
  app->finish();
  app->cleanup();
  kelvra_ecs::World& world = app->world();

  // Without an open window the app would exit.
  kelvra_window::window::Window window;
  window.resolution.set_physical_resolution(IMAGE_SIZE, IMAGE_SIZE);
  world.spawn(std::tuple{std::move(window), kelvra_window::window::PrimaryWindow{}});

  // The grid of a site without water: every texel zero.
  Terrain& terrain = world.resource_mut<Terrain>();
  setup_water(std::vector<std::uint8_t>(TERRAIN_TEXEL_BYTES, 0), terrain,
              world.resource_mut<kelvra_asset::Assets<kelvra_image::Image>>(),
              world.resource_mut<kelvra_asset::Assets<WaterMaterial>>(),
              world.resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>());
  const auto material = *world.resource<Terrain>().water_material;
  const auto mesh = *world.resource<Terrain>().water_mesh;
  for (int row = 0; row < TILES_PER_SIDE; ++row) {
    for (int column = 0; column < TILES_PER_SIDE; ++column) {
      const float x = 256.0F * static_cast<float>(column);
      const float z = 256.0F * static_cast<float>(row);
      world.spawn(std::tuple{kelvra_mesh::Mesh3d{mesh},
                             kelvra_pbr::mesh_material::MeshMaterial3d<WaterMaterial>{material},
                             water_plane_transform({x, z, x + 256.0F, z + 256.0F})});
    }
  }

  // Above the grid's south edge, looking at its centre.
  kelvra_camera::camera::Camera camera;
  camera.target = image_target(world);
  const Vec3 eye{512.0F, 400.0F, 1200.0F};
  const Vec3 back = (eye - Vec3{512.0F, 0.0F, 512.0F}).normalize();
  const Vec3 right = Vec3{0.0F, 1.0F, 0.0F}.cross(back).normalize();
  kelvra_transform::Transform at = kelvra_transform::Transform::from_xyz(eye.x, eye.y, eye.z);
  at.rotation = vecmath::Quat::from_rotation_axes(right, back.cross(right), back);
  kelvra_camera::projection::PerspectiveProjection perspective;
  perspective.far = 2000.0F;
  world.spawn(std::tuple{
      kelvra_camera::Camera3d{}, std::move(camera), kelvra_camera::projection::Projection(perspective),
      kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
      kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), at});

  // The frames that load the water shader and compile its pipelines, then a few more; nothing when
  // the shader does not load.
  const auto shader =
      world.resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(WATER_SHADER_PATH);
  const gpu::Device& device = world.resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  for (int i = 0; i < 10000; ++i) {
    const auto states = app->world().resource<kelvra_asset::AssetServer>().get_load_states(shader.id());
    if (!states || states->state.is_failed()) return nullptr;
    if (states->state.is_loaded()) break;
    app->update();
    (void)device.poll(gpu::PollType::Wait);
  }
  for (int i = 0; i < WARM_UP_FRAMES; ++i) {
    app->update();
    (void)device.poll(gpu::PollType::Wait);
  }
  return app;
}

void frames(benchmark::State& state, bool animated) {
  static const std::unique_ptr<kelvra_app::App> app = vulkan_available() ? make_app() : nullptr;
  if (!app) {
    state.SkipWithError("no Vulkan driver or no water shader");
    return;
  }
  app->world().resource_mut<Animate>().on = animated;
  const gpu::Device& device = app->world().resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  for (int i = 0; i < 4; ++i) {
    app->update();
    (void)device.poll(gpu::PollType::Wait);
  }
  for (auto _ : state) {
    app->update();
    (void)device.poll(gpu::PollType::Wait);
  }
}

void BM_WaterPlanes16_Still(benchmark::State& state) { frames(state, false); }
void BM_WaterPlanes16_Animated(benchmark::State& state) { frames(state, true); }

BENCHMARK(BM_WaterPlanes16_Still)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(10)
    ->UseRealTime();
BENCHMARK(BM_WaterPlanes16_Animated)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(10)
    ->UseRealTime();

}  // namespace
}  // namespace water_frames_bench
