/*
 * Carries the main world's windows into the render world and gives each one a surface and, per
 * frame, a texture to draw to. `extract_windows` copies size and present mode and flags what
 * changed; `create_surfaces` runs only when `need_surface_configuration` finds a new or changed
 * window, and makes or reconfigures surfaces; `prepare_windows` then acquires the textures. The
 * three share `ExtractedWindows`, the per-window state, and `WindowSurfaces`, the surfaces with
 * their configurations and warnings. Both are keyed by the window's entity and must lose a window
 * together, which `remove_window` sees to.
 */
#include "kelvra_render/view/window.hpp"

#include <utility>

#include <fmt/format.h>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/view/window/screenshot.hpp"
#include "platform/gpu/format.hpp"

namespace kelvra_render::view::window {

namespace window_detail {

namespace gpu = platform::gpu;
using kelvra_window::window::CompositeAlphaMode;
using kelvra_window::window::PresentMode;

// The frames in flight of a window that names none.
constexpr std::uint32_t DEFAULT_FRAME_LATENCY = 2;

// The window's modes as the GPU layer names them, variant for variant; the GPU layer resolves the
// automatic ones against what the surface offers when it is configured.
gpu::PresentMode gpu_present_mode(PresentMode mode) {
  switch (mode) {
    case PresentMode::AutoVsync:
      return gpu::PresentMode::AutoVsync;
    case PresentMode::AutoNoVsync:
      return gpu::PresentMode::AutoNoVsync;
    case PresentMode::Fifo:
      return gpu::PresentMode::Fifo;
    case PresentMode::FifoRelaxed:
      return gpu::PresentMode::FifoRelaxed;
    case PresentMode::Immediate:
      return gpu::PresentMode::Immediate;
    case PresentMode::Mailbox:
      return gpu::PresentMode::Mailbox;
  }
  // Reached only by a value outside the cases above. The switch has no default, so compilers that
  // check enum switches can point out a variant added without a case.
  return gpu::PresentMode::Fifo;
}

gpu::CompositeAlphaMode gpu_alpha_mode(CompositeAlphaMode mode) {
  switch (mode) {
    case CompositeAlphaMode::Auto:
      return gpu::CompositeAlphaMode::Auto;
    case CompositeAlphaMode::Opaque:
      return gpu::CompositeAlphaMode::Opaque;
    case CompositeAlphaMode::PreMultiplied:
      return gpu::CompositeAlphaMode::PreMultiplied;
    case CompositeAlphaMode::PostMultiplied:
      return gpu::CompositeAlphaMode::PostMultiplied;
    case CompositeAlphaMode::Inherit:
      return gpu::CompositeAlphaMode::Inherit;
  }
  return gpu::CompositeAlphaMode::Auto;
}

// The first sRGB 8-bit RGBA or BGRA format on offer, else the first format on offer.
gpu::TextureFormat choose_surface_format(const std::vector<gpu::TextureFormat>& formats) {
  // Needed before the scan, since `front()` on an empty vector is undefined behaviour.
  if (formats.empty()) platform::base::panic("No supported formats for surface");
  // The surface's own order decides between the two: an offer of Rgba16Float, Bgra8UnormSrgb,
  // Rgba8UnormSrgb gives Bgra8UnormSrgb, and one of Rgba16Float alone gives Rgba16Float.
  for (const auto format : formats) {
    if (format == gpu::TextureFormat::Rgba8UnormSrgb || format == gpu::TextureFormat::Bgra8UnormSrgb) {
      return format;
    }
  }
  return formats.front();
}

// The configuration a surface starts with. `create_surfaces` later updates only size and present
// mode in the stored copy, so format, alpha mode and frame latency stay as set here for as long as
// the surface lives. Width and height are at least 1, because `extract_windows` raises zeros.
gpu::SurfaceConfiguration initial_configuration(const ExtractedWindow& window, gpu::TextureFormat format) {
  gpu::SurfaceConfiguration configuration;
  configuration.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  configuration.format = format;
  configuration.width = window.physical_width;
  configuration.height = window.physical_height;
  configuration.present_mode = gpu_present_mode(window.present_mode);
  configuration.desired_maximum_frame_latency =
      window.desired_maximum_frame_latency.value_or(DEFAULT_FRAME_LATENCY);
  configuration.alpha_mode = gpu_alpha_mode(window.alpha_mode);
  // `set_swapchain_texture` views the texture in the sRGB form of its format, and a view in a
  // format other than the texture's own must be declared up front. A Bgra8Unorm surface therefore
  // lists Bgra8UnormSrgb here; a surface already in sRGB needs no entry.
  if (!gpu::is_srgb(format)) configuration.view_formats = {gpu::add_srgb_suffix(format)};
  return configuration;
}

// The handles the GPU layer makes the window's surface from. Without a display connection there is
// no OS window: a headless surface of the window's size stands in for it.
std::pair<gpu::RawDisplayHandle, gpu::RawWindowHandle> surface_handles(const ExtractedWindow& window) {
  gpu::RawDisplayHandle display;
  gpu::RawWindowHandle os_window;
  os_window.window = window.handle.window_handle().xlib_window;
  if (void* connection = window.handle.display_handle().xlib_display; connection != nullptr) {
    display.kind = gpu::RawDisplayHandle::Kind::Xlib;
    display.display = connection;
    os_window.kind = gpu::RawWindowHandle::Kind::Xlib;
  } else {
    // `kind` keeps its default in both handles on this path. The size has to be passed along
    // because there is no OS window to ask for it.
    os_window.width = window.physical_width;
    os_window.height = window.physical_height;
  }
  return {display, os_window};
}

// Drops the extracted window first, and with it any swapchain texture it still holds, and only
// then the surface the texture came from. A window reported both as closing and as having lost its
// handle comes here twice; the second pass finds nothing to erase.
void remove_window(ExtractedWindows& extracted, WindowSurfaces& surfaces, kelvra_ecs::Entity entity) {
  extracted.windows.erase(entity);
  surfaces.remove(entity);
}

// Stores an acquired texture with its view and notes the configured format.
void take_frame(ExtractedWindow& window, const SurfaceData& data, gpu::SurfaceTexture frame) {
  // `frame` is consumed here. The format recorded next is the configured one, while the view made
  // from the frame uses that format's sRGB form, so the two can differ.
  window.set_swapchain_texture(std::move(frame));
  window.swap_chain_texture_format = data.configuration.format;
}

// A window that gets no texture this frame, for the reason `line` says: said in the first frame
// of a run of frames that give the same line, counted in the others.
void warn_no_frame(WindowSurfaces& surfaces, kelvra_ecs::Entity window, std::string line) {
  // `operator[]` creates an empty pointer for a window without a run of warnings, so a null entry
  // means that this is the first frame missed since the last acquired texture.
  auto& warnings = surfaces.acquisition_warnings[window];
  if (!warnings) {
    warnings = std::make_shared<platform::log::RepeatedWarnings>(
        LOG_TARGET, "frames", platform::log::RepeatedWarnings::Say::FirstAtOnce);
  }
  // The copy gets its own statement because function arguments are evaluated in no fixed order:
  // copying inside the call could read `line` after it was moved from.
  std::string key = line;
  warnings->add(std::move(key), std::move(line));
}

// A window that got its texture: the warnings of the frames before are said with their counts.
void end_no_frame_run(WindowSurfaces& surfaces, kelvra_ecs::Entity window) {
  // Also called when the window has no run of warnings, the usual case, where the erase does
  // nothing.
  surfaces.acquisition_warnings.erase(window);
}

}  // namespace window_detail

// Makes the view before storing the frame, since `frame` is moved from by the last line. `emplace`
// replaces whatever view and texture were there before.
void ExtractedWindow::set_swapchain_texture(platform::gpu::SurfaceTexture frame) {
  const platform::gpu::Texture texture = frame.texture();
  platform::gpu::TextureViewDescriptor descriptor;
  descriptor.format = platform::gpu::add_srgb_suffix(texture.descriptor().format);
  swap_chain_texture_view.emplace(texture.create_view(descriptor));
  swap_chain_texture.emplace(std::move(frame));
}

// The three containers are cleared together. An entity left in `configured_windows` would make
// `need_surface_configuration` pass over the same window if it appeared again, and
// `prepare_windows` would then find no surface for it.
void WindowSurfaces::remove(kelvra_ecs::Entity window) {
  surfaces.erase(window);
  configured_windows.erase(window);
  acquisition_warnings.erase(window);
}

void WindowRenderPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  // Added before the check for the render sub-app, so the screenshot plugin is present even when
  // nothing else here is set up.
  app.add_plugins(screenshot::ScreenshotPlugin{});
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  render_app->init_resource<ExtractedWindows>();
  render_app->init_resource<WindowSurfaces>();
  render_app->add_systems(ExtractSchedule{}, into_system<&extract_windows>());
  // Must come before `prepare_windows`, which skips a window without a surface: in the other
  // order, a new window would go without a texture in its first frame and a resized one would
  // acquire from the old configuration.
  render_app->add_systems(Render{}, into_configs(into_system<&create_surfaces>())
                                        .run_if(into_system<&need_surface_configuration>())
                                        .before(kelvra_ecs::system_type_set<&prepare_windows>()));
  render_app->add_systems(
      Render{},
      into_configs(into_system<&prepare_windows>()).in_set(RenderSystems(RenderSystems::ManageViews)));
}

void extract_windows(
    kelvra_ecs::ResMut<ExtractedWindows> extracted_windows,
    Extract<kelvra_ecs::MessageReader<kelvra_window::event::WindowClosing>> closing,
    Extract<ExtractedWindowQuery> windows,
    Extract<kelvra_ecs::RemovedComponents<kelvra_window::raw_handle::RawHandleWrapper>> removed,
    kelvra_ecs::ResMut<WindowSurfaces> window_surfaces) {
  // Live windows are copied first and removals applied last, so a window that is closing while
  // still matched by the query ends the extraction removed rather than added back.
  ExtractedWindows& extracted = extracted_windows.get_mut();
  for (auto [entity, window, handle, is_primary] : windows->iter()) {
    if (is_primary) extracted.primary = entity;
    // A zero dimension, as a minimised window can report, becomes 1 because a surface cannot be
    // configured with an empty size. A window going from 1280x720 to 1280x0 is thus kept as 1280x1
    // and counts as resized.
    const std::uint32_t new_width =
        window.resolution.physical_width == 0 ? 1 : window.resolution.physical_width;
    const std::uint32_t new_height =
        window.resolution.physical_height == 0 ? 1 : window.resolution.physical_height;
    auto at = extracted.windows.find(entity);
    if (at == extracted.windows.end()) {
      // The handles, alpha mode and frame latency are taken once, when the window first appears.
      std::optional<std::uint32_t> latency;
      if (window.desired_maximum_frame_latency) latency = window.desired_maximum_frame_latency->get();
      at = extracted.windows
               .emplace(entity, ExtractedWindow{.entity = entity,
                                                .handle = handle,
                                                .physical_width = new_width,
                                                .physical_height = new_height,
                                                .present_mode = window.present_mode,
                                                .alpha_mode = window.composite_alpha_mode,
                                                .desired_maximum_frame_latency = latency,
                                                .swap_chain_texture_view = std::nullopt,
                                                .swap_chain_texture = std::nullopt,
                                                .swap_chain_texture_format = std::nullopt,
                                                .size_changed = false,
                                                .present_mode_changed = false})
               .first;
    }
    // An entry made just above already holds the new values, so both flags come out false for it.
    // A new window is recognised by its absence from `configured_windows` instead.
    ExtractedWindow& entry = at->second;
    // Last frame's view goes now, so a window that gets no texture this frame has no view either.
    // The texture itself stays until `prepare_windows` releases it.
    entry.swap_chain_texture_view.reset();
    // Both flags are computed afresh in each extraction and hold for one frame only. They must be
    // set before the stored values are overwritten below, or the comparison would find no
    // difference.
    entry.size_changed = new_width != entry.physical_width || new_height != entry.physical_height;
    entry.present_mode_changed = window.present_mode != entry.present_mode;
    if (entry.size_changed) {
      platform::log::debug(LOG_TARGET, "Window size changed from {}x{} to {}x{}", entry.physical_width,
                           entry.physical_height, new_width, new_height);
      entry.physical_width = new_width;
      entry.physical_height = new_height;
    }
    if (entry.present_mode_changed) {
      platform::log::debug(
          LOG_TARGET, "Window Present Mode changed from {} to {}",
          platform::gpu::present_mode_name(window_detail::gpu_present_mode(entry.present_mode)),
          platform::gpu::present_mode_name(window_detail::gpu_present_mode(window.present_mode)));
      entry.present_mode = window.present_mode;
    }
  }
  WindowSurfaces& surfaces = window_surfaces.get_mut();
  for (const auto& message : closing->read())
    window_detail::remove_window(extracted, surfaces, message.window);
  for (const kelvra_ecs::Entity entity : removed->read())
    window_detail::remove_window(extracted, surfaces, entity);
}

// One window in need is enough, since `create_surfaces` walks all of them. Once every window is
// configured and none has changed, this returns false and surface creation is skipped for the
// frame.
bool need_surface_configuration(kelvra_ecs::Res<ExtractedWindows> windows,
                                kelvra_ecs::Res<WindowSurfaces> window_surfaces) {
  for (const auto& [entity, window] : windows->windows) {
    if (!window_surfaces->configured_windows.contains(entity) || window.size_changed ||
        window.present_mode_changed) {
      return true;
    }
  }
  return false;
}

void create_surfaces(kelvra_ecs::NonSendMarker, kelvra_ecs::Res<ExtractedWindows> windows,
                     kelvra_ecs::ResMut<WindowSurfaces> window_surfaces,
                     kelvra_ecs::Res<renderer::RenderInstance> render_instance,
                     kelvra_ecs::Res<renderer::RenderAdapter> render_adapter,
                     kelvra_ecs::Res<renderer::RenderDevice> render_device) {
  WindowSurfaces& surfaces = window_surfaces.get_mut();
  const platform::gpu::Device& device = render_device->gpu_device();
  // Two independent steps per window: make the surface if there is none, then reconfigure if size
  // or present mode changed. Windows that need neither pass through untouched, even when another
  // window caused the run.
  for (const auto& [entity, window] : windows->windows) {
    auto found = surfaces.surfaces.find(entity);
    if (found == surfaces.surfaces.end()) {
      const auto [display, os_window] = window_detail::surface_handles(window);
      auto surface = render_instance->value().create_surface(display, os_window);
      if (!surface) {
        platform::base::panic(fmt::format("Failed to create the GPU surface for window {}: {}", entity,
                                          surface.error().message));
      }
      // The capabilities are read before `*surface` is moved into `data`, and the format chosen
      // from them is fixed for the surface's lifetime.
      const auto capabilities = surface->get_capabilities(render_adapter->value());
      const auto format = window_detail::choose_surface_format(capabilities.formats);
      SurfaceData data{std::move(*surface), window_detail::initial_configuration(window, format)};
      data.surface.configure(device, data.configuration);
      found = surfaces.surfaces.emplace(entity, std::move(data)).first;
    }
    if (window.size_changed || window.present_mode_changed) {
      // The stored configuration is updated, not a copy, because `prepare_windows` configures with
      // it again when the surface is outdated and must find the current size there.
      SurfaceData& data = found->second;
      data.configuration.width = window.physical_width;
      data.configuration.height = window.physical_height;
      data.configuration.present_mode = window_detail::gpu_present_mode(window.present_mode);
      data.surface.configure(device, data.configuration);
    }
    // Marked only after the surface exists and is configured; from here on, just a changed size or
    // present mode makes `need_surface_configuration` ask for this window.
    surfaces.configured_windows.insert(entity);
  }
}

void prepare_windows(kelvra_ecs::ResMut<ExtractedWindows> windows,
                     kelvra_ecs::ResMut<WindowSurfaces> window_surfaces,
                     kelvra_ecs::Res<renderer::RenderDevice> render_device) {
  using platform::gpu::SurfaceError;
  WindowSurfaces& surfaces = window_surfaces.get_mut();
  for (auto& [entity, window] : windows.get_mut().windows) {
    const auto found = surfaces.surfaces.find(entity);
    if (found == surfaces.surfaces.end()) continue;
    const SurfaceData& data = found->second;
    // A surface hands out one texture at a time: one the renderer did not present goes back first.
    window.swap_chain_texture.reset();
    auto frame = data.surface.get_current_texture();
    if (frame) {
      window_detail::take_frame(window, data, std::move(*frame));
      window_detail::end_no_frame_run(surfaces, entity);
      // The usual way out: texture, view and format are set and any run of warnings has ended.
      // Past this point the window holds neither texture nor view, since one was reset above and
      // the other during extraction.
      continue;
    }
    switch (frame.error()) {
      case SurfaceError::Outdated: {
        // The surface no longer matches its window, so it is configured again with the same stored
        // values and asked once more. A second failure of any kind only warns and leaves the
        // window without a texture; a new size arrives through the next extraction.
        data.surface.configure(render_device->gpu_device(), data.configuration);
        auto retried = data.surface.get_current_texture();
        if (retried) {
          window_detail::take_frame(window, data, std::move(*retried));
          window_detail::end_no_frame_run(surfaces, entity);
        } else {
          window_detail::warn_no_frame(
              surfaces, entity,
              fmt::format("Couldn't get swap chain texture after configuring. Cause: '{}'",
                          platform::gpu::describe(retried.error())));
        }
        break;
      }
      case SurfaceError::Timeout:
        // A stalled or hidden window: the next frame may well get its texture.
        window_detail::warn_no_frame(
            surfaces, entity,
            fmt::format("Couldn't get swap chain texture in time, skipping this frame. Cause: '{}'",
                        platform::gpu::describe(frame.error())));
        break;
      // Any error other than Outdated or Timeout stops the program here, whereas the same error on
      // the retry above is only warned about.
      default:
        platform::base::panic(fmt::format("Couldn't get swap chain texture, operation unrecoverable: {}",
                                          platform::gpu::describe(frame.error())));
    }
  }
}

}  // namespace kelvra_render::view::window
