#pragma once

// The render world's copies of the main world's OS windows: what drawing needs of each window
// (its size in physical pixels, present and alpha modes, frame latency), its GPU surface, and once
// per frame the surface texture to draw into, with a view of it.
//
// One frame of a window: `extract_windows` copies the window's settings and drops last frame's
// view; `create_surfaces` (only in frames where `need_surface_configuration` says so) makes the
// surface of a new window and configures it, and reconfigures the surface of a window whose size
// or present mode changed; `prepare_windows` acquires the frame's surface texture and views it in
// sRGB form; view targets draw into that view; the renderer presents the texture after submitting
// the frame. A closed window (its `WindowClosing` message, or its `RawHandleWrapper` gone) loses
// its extracted copy and its surface together, during extraction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/settings_enums.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/log/repeated_warnings.hpp>

#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/handles.hpp"
#include "platform/gpu/types.hpp"

namespace kelvra_render::view::window {

// One extracted window.
struct ExtractedWindow {
  // The main-world window entity.
  kelvra_ecs::Entity entity;
  // A copy of the window's raw handles; it shares ownership of the OS window.
  kelvra_window::raw_handle::RawHandleWrapper handle;
  std::uint32_t physical_width = 1;
  std::uint32_t physical_height = 1;
  kelvra_window::window::PresentMode present_mode = kelvra_window::window::PresentMode::Fifo;
  kelvra_window::window::CompositeAlphaMode alpha_mode = kelvra_window::window::CompositeAlphaMode::Auto;
  // Absent: the default of 2 frames in flight.
  std::optional<std::uint32_t> desired_maximum_frame_latency;
  // This frame's view of the surface texture, until the next extraction.
  std::optional<render_resource::TextureView> swap_chain_texture_view;
  // This frame's acquired surface texture, until the renderer presents it.
  std::optional<platform::gpu::SurfaceTexture> swap_chain_texture;
  // The surface's configured format, from the first acquisition on.
  std::optional<platform::gpu::TextureFormat> swap_chain_texture_format;
  bool size_changed = false;
  bool present_mode_changed = false;

  // Takes over this frame's acquired surface texture: views its texture in the sRGB form of the
  // texture's format (a fresh view id; the previous view is dropped) and keeps it, dropping a
  // texture still held from before without presenting it.
  void set_swapchain_texture(platform::gpu::SurfaceTexture frame);
};

// Render-world resource: the extracted windows by main-world entity.
struct ExtractedWindows {
  // The last window seen with `PrimaryWindow`; never cleared.
  std::optional<kelvra_ecs::Entity> primary;
  kelvra_ecs::EntityHashMap<ExtractedWindow> windows;
};

// Log target of window extraction and surface handling.
inline constexpr std::string_view LOG_TARGET = "kelvra_render::view::window";

// The GPU surface of one window and the configuration it was last given.
struct SurfaceData {
  platform::gpu::Surface surface;
  platform::gpu::SurfaceConfiguration configuration;
};

// Render-world resource: the surfaces of the extracted windows.
struct WindowSurfaces {
  kelvra_ecs::EntityHashMap<SurfaceData> surfaces;
  // Windows whose surface `create_surfaces` has handled at least once; each is also a key of
  // `surfaces`.
  kelvra_ecs::EntityHashSet configured_windows;
  // The acquisition warnings of the frames since a window last got its texture: each said when it
  // first comes, and with its count of frames when the window gets a texture again or goes. Shared
  // by copies, as the surfaces are.
  kelvra_ecs::EntityHashMap<std::shared_ptr<platform::log::RepeatedWarnings>> acquisition_warnings;

  // Drops the window's surface and forgets it was configured; nothing for a window without one.
  // Says the count of its acquisition warnings that are still to be said.
  void remove(kelvra_ecs::Entity window);
};

// Gives every OS window a surface in the render world and, each frame, the texture to draw into,
// and adds the screenshot plugin (kelvra_render/view/window/screenshot.hpp). Without a render
// sub-app it adds nothing else. In the render sub-app: `ExtractedWindows` and
// `WindowSurfaces` (kept when present), `extract_windows` in `ExtractSchedule`, `create_surfaces`
// in `Render` before `prepare_windows` under `need_surface_configuration` and in no set, and
// `prepare_windows` in `RenderSystems::ManageViews`.
struct WindowRenderPlugin : kelvra_app::PluginBase<WindowRenderPlugin> {
  void build(kelvra_app::App& app) override;
};

// The main-world windows as extraction reads them.
using ExtractedWindowQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_window::window::Window&,
                                 const kelvra_window::raw_handle::RawHandleWrapper&,
                                 kelvra_ecs::Has<kelvra_window::window::PrimaryWindow>>>;

// Copies every main-world window that has a `RawHandleWrapper` into `ExtractedWindows`: a new
// entry takes the handles, size, present mode, alpha mode and frame latency; an existing one takes
// only the size (0 counts as 1) and the present mode, and sets `size_changed` and
// `present_mode_changed` when they differ from last frame's, logging each change at debug level.
// Drops every entry's view of last frame's texture. Then removes the entries and surfaces of the
// windows named by `WindowClosing` messages, and then those of windows whose `RawHandleWrapper`
// went away.
void extract_windows(
    kelvra_ecs::ResMut<ExtractedWindows> extracted_windows,
    Extract<kelvra_ecs::MessageReader<kelvra_window::event::WindowClosing>> closing,
    Extract<ExtractedWindowQuery> windows,
    Extract<kelvra_ecs::RemovedComponents<kelvra_window::raw_handle::RawHandleWrapper>> removed,
    kelvra_ecs::ResMut<WindowSurfaces> window_surfaces);

// Whether some extracted window has no handled surface yet, or changed size or present mode.
[[nodiscard]] bool need_surface_configuration(kelvra_ecs::Res<ExtractedWindows> windows,
                                              kelvra_ecs::Res<WindowSurfaces> window_surfaces);

// Makes the surface of each extracted window that has none and configures it: its format is the
// first the surface offers, or the first sRGB 8-bit RGBA or BGRA format it offers when there is
// one; render-attachment use only; the window's size, present mode, alpha mode and frame latency
// (2 without one); the sRGB form as the one view format of a format that is not sRGB. Reconfigures
// with the new size and present mode a surface whose window changed either. Stops the program when
// the surface cannot be made or offers no format.
//
// A window whose handles name no display connection is given a headless surface of its size (the
// null back end's), so an app can run its windows without an OS window.
void create_surfaces(kelvra_ecs::NonSendMarker, kelvra_ecs::Res<ExtractedWindows> windows,
                     kelvra_ecs::ResMut<WindowSurfaces> window_surfaces,
                     kelvra_ecs::Res<renderer::RenderInstance> render_instance,
                     kelvra_ecs::Res<renderer::RenderAdapter> render_adapter,
                     kelvra_ecs::Res<renderer::RenderDevice> render_device);

// Acquires this frame's texture of every window with a surface and hands it to
// `set_swapchain_texture`, recording the configured format as `swap_chain_texture_format`. An
// outdated surface is configured again and asked once more; when that fails too, or when
// acquisition timed out, a warning is logged and the window has no texture this frame. A warning
// that comes again in the frames that follow is said once; the count of frames it came in is said
// when the window next gets its texture (`WindowSurfaces::acquisition_warnings`). Any other
// failure stops the program. A texture the renderer left unpresented is dropped first, since a
// surface hands out one texture at a time.
void prepare_windows(kelvra_ecs::ResMut<ExtractedWindows> windows,
                     kelvra_ecs::ResMut<WindowSurfaces> window_surfaces,
                     kelvra_ecs::Res<renderer::RenderDevice> render_device);

}  // namespace kelvra_render::view::window
