#pragma once

// What the view tests share: a freshly extracted camera, drawn by a sub-graph of their own, and an
// extracted window of a given size with nothing acquired.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <kelvra_ecs/label/label.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/view/window.hpp"

namespace kelvra_render::view::view_test_support {

struct ViewTestGraph : kelvra_ecs::RenderSubGraphBase<ViewTestGraph> {
  static constexpr std::string_view NAME = "ViewTestGraph";
};

inline camera::ExtractedCamera extracted_camera() {
  return camera::ExtractedCamera{.render_graph = ViewTestGraph{}.intern()};
}

// A window of `width` x `height` pixels with handles but no display, no surface texture, view or
// format this frame, presenting with Fifo.
inline window::ExtractedWindow extracted_window(kelvra_ecs::Entity entity, std::uint32_t width,
                                                std::uint32_t height) {
  return window::ExtractedWindow{.entity = entity,
                                 .handle = kelvra_window::raw_handle::RawHandleWrapper(
                                     std::make_shared<int>(0), kelvra_window::raw_handle::RawWindowHandle{1},
                                     kelvra_window::raw_handle::RawDisplayHandle{}),
                                 .physical_width = width,
                                 .physical_height = height,
                                 .present_mode = kelvra_window::window::PresentMode::Fifo,
                                 .alpha_mode = kelvra_window::window::CompositeAlphaMode::Auto,
                                 .desired_maximum_frame_latency = std::nullopt,
                                 .swap_chain_texture_view = std::nullopt,
                                 .swap_chain_texture = std::nullopt,
                                 .swap_chain_texture_format = std::nullopt,
                                 .size_changed = false,
                                 .present_mode_changed = false};
}

}  // namespace kelvra_render::view::view_test_support
