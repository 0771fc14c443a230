#pragma once

// The render world's copies of the main world's OS windows: what drawing needs of each window
// (its size in physical pixels, present and alpha modes, frame latency), its GPU surface, and once
// per frame the surface texture to draw into, with a view of it.

#include <cstdint>
#include <optional>

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/settings_enums.hpp>

#include "kelvra_render/render_resource/texture.hpp"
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
};

// Render-world resource: the extracted windows by main-world entity.
struct ExtractedWindows {
  // The last window seen with `PrimaryWindow`; never cleared.
  std::optional<kelvra_ecs::Entity> primary;
  kelvra_ecs::EntityHashMap<ExtractedWindow> windows;
};

}  // namespace kelvra_render::view::window
