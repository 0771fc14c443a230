#pragma once

// What the view tests share: a freshly extracted camera, drawn by a sub-graph of their own.

#include <string_view>

#include <kelvra_ecs/label/label.hpp>

#include "kelvra_render/camera/camera.hpp"

namespace kelvra_render::view::view_test_support {

struct ViewTestGraph : kelvra_ecs::RenderSubGraphBase<ViewTestGraph> {
  static constexpr std::string_view NAME = "ViewTestGraph";
};

inline camera::ExtractedCamera extracted_camera() {
  return camera::ExtractedCamera{.render_graph = ViewTestGraph{}.intern()};
}

}  // namespace kelvra_render::view::view_test_support
