/*
 * Brings the renderer up inside an application in three stages that share one
 * FutureRenderResources slot in the main world. Build fills the slot, from resources given by hand
 * or by running start-up against the primary window, then sets up the render sub-app and adds the
 * rendering plugins. Ready looks at whether the slot is filled. Finish takes the contents out and
 * spreads them over the main world and the render world, so it has to follow build. Without a
 * slot, ready answers true and finish stops after loading the core shader libraries.
 */
#include "kelvra_render/render_plugin.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>

#include "kelvra_render/batching/gpu_preprocessing_buffers.hpp"
#include "kelvra_render/camera/camera_plugin.hpp"
#include "kelvra_render/experimental/occlusion_culling.hpp"
#include "kelvra_render/globals.hpp"
#include "kelvra_render/gpu_readback.hpp"
#include "kelvra_render/mesh/morph.hpp"
#include "kelvra_render/mesh/render_mesh.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/empty_bind_group_layout.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/renderer/initialize.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/storage.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/texture/texture_plugin.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/window.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render {

namespace {

using kelvra_window::raw_handle::RawHandleWrapper;
using kelvra_window::raw_handle::RawHandleWrapperHolder;

// Start-up's view of the primary window: the holder's handles once the window runner stored them.
renderer::PrimaryWindowHandles primary_window_handles(RawHandleWrapperHolder holder) {
  // The function owns its holder and reads it when called, so handles stored after this function
  // was made are still found.
  return [holder = std::move(holder)]() -> std::optional<renderer::WindowSurfaceHandles> {
    const std::optional<RawHandleWrapper> wrapper = holder.get();
    // A window without a display connection has no OS window to make a surface for.
    if (!wrapper || wrapper->display_handle().xlib_display == nullptr) return std::nullopt;
    renderer::WindowSurfaceHandles handles;
    handles.display.kind = platform::gpu::RawDisplayHandle::Kind::Xlib;
    handles.display.display = wrapper->display_handle().xlib_display;
    handles.window.kind = platform::gpu::RawWindowHandle::Kind::Xlib;
    handles.window.window = wrapper->window_handle().xlib_window;
    // The raw display and window values own nothing themselves, so the window reference travels
    // with them.
    handles.keep_alive = wrapper->window();
    return handles;
  };
}

// The holder of the one primary window; none with no primary window or several.
std::optional<RawHandleWrapperHolder> primary_window_holder(kelvra_ecs::World& world) {
  kelvra_ecs::QueryState<const RawHandleWrapperHolder&, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
      state(world);
  auto single = state.query(world).single();
  if (!single) return std::nullopt;
  // Copied out of the query's reference, so the result does not depend on the component staying
  // where it is in the world.
  return RawHandleWrapperHolder(*single);
}

// Each family is tested by itself, so a device may report several: ASTC and BC together give both
// bits, and a device with none of the three gives 0.
kelvra_image::image::CompressedFormatSupport compressed_format_support(platform::gpu::Features features) {
  using Support = kelvra_image::image::CompressedFormatSupport;
  namespace gpu = platform::gpu;
  Support::Bits bits = 0;
  if (features.contains(gpu::Features(gpu::FeaturesWebGpu::TEXTURE_COMPRESSION_ASTC))) bits |= Support::ASTC;
  if (features.contains(gpu::Features(gpu::FeaturesWebGpu::TEXTURE_COMPRESSION_BC))) bits |= Support::BC;
  if (features.contains(gpu::Features(gpu::FeaturesWebGpu::TEXTURE_COMPRESSION_ETC2))) bits |= Support::ETC2;
  return Support(bits);
}

// Held by the render world that made the empty bind group layout: dropping that world releases the
// layout, whose hold on the device would otherwise keep the device and its driver's threads alive
// past the app, into the end of the process.
class EmptyBindGroupLayoutOwner {
 public:
  EmptyBindGroupLayoutOwner() = default;
  // Clearing the source's flag leaves one owner after a move; otherwise the temporary's destructor
  // would release the layout at once.
  EmptyBindGroupLayoutOwner(EmptyBindGroupLayoutOwner&& other) noexcept
      : owns_(std::exchange(other.owns_, false)) {}
  // A swap hands this object's former claim to the source, whose destructor then settles it;
  // assigning an object to itself changes nothing.
  EmptyBindGroupLayoutOwner& operator=(EmptyBindGroupLayoutOwner&& other) noexcept {
    std::swap(owns_, other.owns_);
    return *this;
  }
  ~EmptyBindGroupLayoutOwner() {
    if (owns_) render_resource::release_empty_bind_group_layout();
  }
  // The one way to get an owner whose flag is set; a default-made one releases nothing when
  // destroyed.
  static EmptyBindGroupLayoutOwner owning() {
    EmptyBindGroupLayoutOwner owner;
    owner.owns_ = true;
    return owner;
  }

 private:
  bool owns_ = false;
};

// One empty bind group layout at a time in the process: an application made while another one's
// render app still holds it reuses it rather than stopping at a second creation; one made after
// that render app was dropped makes its own.
void make_empty_bind_group_layout(kelvra_ecs::World& world) {
  if (render_resource::has_empty_bind_group_layout()) return;
  render_resource::init_empty_bind_group_layout(world.resource<renderer::RenderDevice>());
  // The early return above inserts no owner, so a world that merely reuses the layout does not
  // release it when dropped.
  world.insert_resource(EmptyBindGroupLayoutOwner::owning());
}

}  // namespace

// With automatic settings that name no backends, neither branch runs: no slot is inserted and the
// render app is not initialised here, yet the plugins below are still added.
void RenderPlugin::build(kelvra_app::App& app) {
  register_shader_assets(app);

  if (const settings::RenderResources* given = creation.manual()) {
    renderer::FutureRenderResources slot;
    slot.store(*given);
    app.world().insert_resource(std::move(slot));
    initialize_render_app(app);
  } else if (const settings::GpuSettings* gpu_settings = creation.automatic(); gpu_settings->backends) {
    // The world gets a copy while start-up works through the local one, so this relies on copies
    // of the slot sharing their contents.
    const renderer::FutureRenderResources slot;
    app.world().insert_resource(slot);
    // Stays empty unless there is exactly one primary window with a holder; start-up then runs
    // without a window to consult.
    std::optional<renderer::PrimaryWindowHandles> window;
    if (std::optional<RawHandleWrapperHolder> holder = primary_window_holder(app.world()))
      window = primary_window_handles(std::move(*holder));
    // Start-up runs to its end here, before the render sub-app exists.
    renderer::initialize_render_resources(slot, window, *gpu_settings, settings::process_env());
    initialize_render_app(app);
  }

  app.add_plugins(view::window::WindowRenderPlugin{},
                  camera::CameraPlugin{},
                  view::ViewPlugin{},
                  mesh::MeshRenderAssetPlugin{},
                  globals::GlobalsPlugin{},
                  mesh::MorphPlugin{},
                  texture::TexturePlugin{},
                  batching::gpu_preprocessing::BatchingPlugin{render_debug_flags.bits},
                  sync_world::SyncWorldPlugin{},
                  storage::StoragePlugin{},
                  gpu_readback::GpuReadbackPlugin{10},
                  experimental::occlusion_culling::OcclusionCullingPlugin{});
  render_asset::install_render_asset_budget(app);

  // Making the layout is left to a start-up system because it needs the RenderDevice resource,
  // which finish puts into the render world later.
  if (kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{})) {
    render_app->add_systems(RenderStartup{}, kelvra_ecs::into_system<make_empty_bind_group_layout>());
  }
}

// No slot means there is nothing to wait for. An empty answer from the slot counts as ready too,
// so just a definite false holds the application back.
bool RenderPlugin::ready(kelvra_app::App& app) {
  const auto* slot = app.world().get_resource<renderer::FutureRenderResources>();
  if (slot == nullptr) return true;
  return slot->try_has_value().value_or(true);
}

void RenderPlugin::finish(kelvra_app::App& app) {
  load_core_shader_libraries(app);

  // Taking the slot out of the world makes a second call return early instead of handing the
  // resources out twice.
  std::optional<renderer::FutureRenderResources> slot =
      app.world().remove_resource<renderer::FutureRenderResources>();
  if (!slot) return;
  std::optional<settings::RenderResources> resources = slot->take();
  if (!resources) platform::base::panic("the renderer's resources were taken before the render plugin finished");

  kelvra_ecs::World& main = app.world();
  // The main world gets copies here, because the same values are moved into the render world
  // below; these lines must stay ahead of those moves.
  main.insert_resource(resources->device);
  main.insert_resource(resources->queue);
  main.insert_resource(resources->adapter_info);
  main.insert_resource(resources->adapter);
  main.insert_resource(
      kelvra_image::image::CompressedImageFormatSupport{compressed_format_support(resources->device.features())});

  // A filled slot without a render sub-app is a broken set-up, so it stops the program rather than
  // leaving the resources unused.
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr)
    platform::base::panic(fmt::format("No sub-app with label '{}' exists.", RenderApp{}.debug_text()));
  kelvra_ecs::World& render = render_app->world();
  render.insert_resource(std::move(resources->instance));
  // The cache takes its device and adapter from values that the next lines move away, so it has to
  // be built first.
  render.insert_resource(PipelineCache(resources->device, resources->adapter, compile_pipelines_synchronously));
  render.insert_resource(std::move(resources->device));
  render.insert_resource(std::move(resources->queue));
  render.insert_resource(std::move(resources->adapter));
  render.insert_resource(std::move(resources->adapter_info));
}

}  // namespace kelvra_render
