// Applying a camera's resolution override component to its viewport.

#include "kelvra_camera/camera/exposure.hpp"
#include "kelvra_camera/camera/viewport.hpp"

namespace kelvra_camera::camera {

std::optional<Viewport> Viewport::from_viewport_and_override(
    const Viewport* viewport, const MainPassResolutionOverride* resolution_override) noexcept {
  return from_viewport_and_override(viewport,
                                    resolution_override != nullptr ? &resolution_override->field0 : nullptr);
}

}  // namespace kelvra_camera::camera
