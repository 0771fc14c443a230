/*
 * Sets up the apps that the benches drive frame by frame, with the scene pieces they share and a
 * reader for the GPU times of passes. A plugin group is built first, then added to an app that is
 * brought through its plugin start-up and given a primary window. The diagnosed variant does both
 * on the Vulkan back end and then hooks a recorder into the render world. The slot it hands back
 * is where a bench finds the figures that it then looks up by pass name. Scene helpers write into
 * the asset stores of the world, so they are called only after the plugins are in.
 */
#include "headless_apps.hpp"

#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/panic_handler.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera_plugin.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/core_pipeline_plugin.hpp>
#include <kelvra_diagnostic/diagnostics_plugin.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_input/input_plugin.hpp>
#include <kelvra_light/light_plugin.hpp>
#include <kelvra_log/log_plugin.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/pbr_plugin.hpp>
#include <kelvra_render/diagnostic/install.hpp>
#include <kelvra_render/pipelined_rendering.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_plugin.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_creation.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <kelvra_window/window_plugin.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace kelvra_internal::bench_support {

namespace gpu = platform::gpu;

// The group has no window runner, so nothing advances the app until the caller calls `update`. The
// chosen back ends reach the renderer through the settings stored in `render.creation`.
kelvra_app::PluginGroupBuilder headless_plugins(std::string_view name, gpu::Backends backends,
                                                bool render_thread, bool compile_pipelines_synchronously) {
  kelvra_render::settings::GpuSettings settings;
  settings.backends = backends;
  kelvra_render::RenderPlugin render;
  render.creation = kelvra_render::settings::RenderCreation::Automatic{settings};
  render.compile_pipelines_synchronously = compile_pipelines_synchronously;
  kelvra_window::WindowPlugin window;
  // No window is asked of the plugin: `start_with_primary_window` spawns the primary one itself,
  // with the size the bench wants.
  window.primary_window_settings = std::nullopt;

  kelvra_app::PluginGroupBuilder group{std::string(name)};
  group.add(kelvra_app::PanicHandlerPlugin{})
      .add(kelvra_log::LogPlugin{})
      .add(kelvra_app::TaskPoolPlugin{})
      .add(kelvra_diagnostic::FrameCountPlugin{})
      .add(kelvra_time::TimePlugin{})
      .add(kelvra_transform::TransformPlugin{})
      .add(kelvra_diagnostic::DiagnosticsPlugin{})
      .add(kelvra_input::InputPlugin{})
      .add(std::move(window))
      .add(kelvra_a11y::AccessibilityPlugin{})
      .add(kelvra_asset::AssetPlugin{})
      .add(kelvra_scene::ScenePlugin{})
      .add(std::move(render))
      .add(kelvra_image::ImagePlugin{})
      .add(kelvra_mesh::MeshPlugin{})
      .add(kelvra_camera::CameraPlugin{})
      .add(kelvra_light::LightPlugin{});
  // The chain of adds is broken here so that the optional plugin keeps its place, after the render
  // plugin and before the core pipeline.
  if (render_thread) group.add(kelvra_render::PipelinedRenderingPlugin{});
  group.add(kelvra_core_pipeline::CorePipelinePlugin{})
      .add(kelvra_pbr::PbrPlugin{})
      .add(kelvra_gltf::GltfPlugin{})
      .add(kelvra_animation::AnimationPlugin{});
  return group;
}

// The world must already hold `Assets<Image>`. The image is stored there and the target carries
// its handle.
kelvra_camera::camera::RenderTarget image_target(kelvra_ecs::World& world, std::uint32_t width,
                                                 std::uint32_t height) {
  // One opaque black pixel in the four-byte format below, repeated over the whole image.
  const std::uint8_t clear[4] = {0, 0, 0, 255};
  kelvra_image::Image image =
      kelvra_image::Image::new_fill({width, height, 1}, gpu::TextureDimension::D2, clear,
                                    gpu::TextureFormat::Rgba8UnormSrgb, kelvra_asset::RenderAssetUsages{});
  // Replaces the usage set by `new_fill`: a camera can draw into the image only with
  // `RENDER_ATTACHMENT`, and `COPY_DST` lets its first contents be uploaded.
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST |
                                   gpu::TextureUsages::RENDER_ATTACHMENT;
  auto handle = world.resource_mut<kelvra_asset::Assets<kelvra_image::Image>>().add(std::move(image));
  return kelvra_camera::camera::RenderTarget::Image{
      kelvra_camera::camera::ImageRenderTarget{std::move(handle)}};
}

kelvra_camera::camera::RenderTarget image_target(kelvra_ecs::World& world, std::uint32_t size) {
  return image_target(world, size, size);
}

// One adapter of any kind is enough, a software driver included. The instance lives only for this
// check, and each call makes a new one.
bool vulkan_available() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  return !gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN).empty();
}

void spawn_cube_and_plane(kelvra_ecs::World& world, float plane_half, float plane_grey) {
  using kelvra_pbr::pbr_material::StandardMaterial;
  const auto spawn = [&](kelvra_mesh::Mesh mesh, float grey, kelvra_transform::Transform at) {
    StandardMaterial material;
    material.base_color = kelvra_color::LinearRgba{grey, grey, grey, 1.0F};
    auto mesh_handle = world.resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>().add(std::move(mesh));
    auto material_handle =
        world.resource_mut<kelvra_asset::Assets<StandardMaterial>>().add(std::move(material));
    world.spawn(std::tuple{
        kelvra_mesh::Mesh3d{std::move(mesh_handle)},
        kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{std::move(material_handle)}, at});
  };
  // Raised by half its height, so that the unit cube stands on the plane at y = 0.
  spawn(kelvra_mesh::CuboidMeshBuilder{}.build(), 1.0F,
        kelvra_transform::Transform::from_xyz(0.0F, 0.5F, 0.0F));
  kelvra_mesh::PlaneMeshBuilder plane;
  // Half sizes: 6 gives a plane 12 units wide.
  plane.plane.half_size = {plane_half, plane_half};
  spawn(plane.build(), plane_grey, kelvra_transform::Transform::from_xyz(0.0F, 0.0F, 0.0F));
}

// Builds the rotation that turns local -Z toward `direction`, keeping local Y as near to world up
// as it can. For (0, 0, -1), back is (0, 0, 1), right (1, 0, 0) and up (0, 1, 0), which is no
// rotation. The direction must be neither zero nor vertical, or there is no length to normalize.
vecmath::Quat facing(vecmath::Vec3 direction) {
  const vecmath::Vec3 back = (direction * -1.0F).normalize();
  const vecmath::Vec3 right = vecmath::Vec3{0.0F, 1.0F, 0.0F}.cross(back).normalize();
  return vecmath::Quat::from_rotation_axes(right, back.cross(right), back);
}

// Adds up every entry of the pass, so entries of 1.5 and 0.5 give 2.0. Without a match the answer
// is empty rather than zero, which lets callers tell a missing pass from a free one.
std::optional<double> gpu_ms(const Diagnostics& frame, std::string_view pass) {
  std::string tail;
  // 13 is the leading slash plus the 12 characters of "/elapsed_gpu".
  tail.reserve(pass.size() + 13);
  // The leading slash makes the whole name match: "deferred_lighting" does not pick up a pass
  // whose name merely ends in it.
  tail.append("/").append(pass).append("/elapsed_gpu");
  std::optional<double> sum;
  for (const auto& d : frame) {
    if (d.path.ends_with(tail)) sum = sum.value_or(0.0) + d.value;
  }
  return sum;
}

// The window is spawned before the first update, and its entity is returned so that the caller can
// still add components to it, such as a raw handle.
kelvra_ecs::EntityWorldMut start_with_primary_window(kelvra_app::App& app, kelvra_app::PluginGroupBuilder plugins,
                                                     std::uint32_t width, std::uint32_t height) {
  app.add_plugins(std::move(plugins));
  // Polls until the plugins are no longer pending, which has to come before `finish` and
  // `cleanup`.
  while (app.plugins_state() == kelvra_app::PluginPhase::Pending) {
  }
  app.finish();
  app.cleanup();
  kelvra_window::window::Window window;
  window.resolution.set_physical_resolution(width, height);
  return app.world().spawn(std::tuple{std::move(window), kelvra_window::window::PrimaryWindow{}});
}

// Runs without the render thread and compiles pipelines synchronously. The app is held by pointer,
// so it stays at one address when the result is moved.
DiagnosedApp diagnosed_vulkan_app(std::string_view name, std::uint32_t width, std::uint32_t height) {
  DiagnosedApp out{std::make_unique<kelvra_app::App>(), {}};
  kelvra_app::App& app = *out.app;
  (void)start_with_primary_window(app, headless_plugins(name, gpu::Backends::VULKAN, false, true), width, height);
  // Reached only after start-up, because the recorder needs the device and queue already present
  // in the render world.
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  kelvra_render::diagnostic::install_diagnostics_recorder(
      render, render.resource<kelvra_render::renderer::RenderDevice>(),
      render.resource<kelvra_render::renderer::RenderQueue>());
  out.delivered = render.resource<kelvra_render::diagnostic::SharedRenderDiagnostics>();
  return out;
}

}  // namespace kelvra_internal::bench_support
