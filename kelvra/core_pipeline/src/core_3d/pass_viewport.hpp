// Internal to the core 3D passes: the viewport a main pass draws in.
#pragma once

#include <optional>

#include <kelvra_camera/camera/viewport.hpp>

namespace kelvra_core_pipeline::core_3d::pass_viewport {

// Sets on `pass` the camera's viewport under its resolution override (absent when null), when
// either is there; leaves the pass's full-target viewport otherwise.
template <class Pass>
void set_pass_viewport(Pass& pass, const std::optional<kelvra_camera::camera::Viewport>& viewport,
                       const kelvra_camera::camera::MainPassResolutionOverride* resolution_override) {
  if (const std::optional<kelvra_camera::camera::Viewport> pass_viewport =
          kelvra_camera::camera::Viewport::from_viewport_and_override(viewport ? &*viewport : nullptr,
                                                                      resolution_override)) {
    pass.set_camera_viewport(*pass_viewport);
  }
}

}  // namespace kelvra_core_pipeline::core_3d::pass_viewport
