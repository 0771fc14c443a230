// The render-side camera components: the jitter of a projection and the render graph's debug text.

#include "kelvra_render/camera/camera.hpp"

#include <string>

namespace kelvra_render::camera {

std::string CameraRenderGraph::debug_string() const {
  std::string out = "CameraRenderGraph(";
  field0->fmt(out);
  out += ')';
  return out;
}

void TemporalJitter::apply_jitter_to_projection(vecmath::Mat4& clip_from_view,
                                                vecmath::Vec2 view_size) const noexcept {
  // Pixels to clip-space units; clip-space y points up, pixel y down.
  vecmath::Vec2 jitter{offset.x * 2.0F / view_size.x, offset.y * -2.0F / view_size.y};
  // An orthographic projection scales x and y by its own factors, so the shift is scaled to match.
  if (clip_from_view.w_axis.w == 1.0F) {
    jitter.x *= clip_from_view.x_axis.x * 0.5F;
    jitter.y *= clip_from_view.y_axis.y * 0.5F;
  }
  clip_from_view.z_axis.x += jitter.x;
  clip_from_view.z_axis.y += jitter.y;
}

}  // namespace kelvra_render::camera
