// The skybox's render-world uniforms and its extraction onto camera twins.

#include "kelvra_core_pipeline/skybox/skybox.hpp"

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_render/left_out.hpp>

namespace kelvra_core_pipeline::skybox {

// Combines exposure and brightness into one factor for the shader: an exposure of 0.5 and a
// brightness of 1000 give 500. A camera without an exposure, or with a NaN or infinite exposure
// value, falls back to the default exposure, so its sky is still drawn.
SkyboxUniforms skybox_uniforms(const Skybox& skybox, const kelvra_camera::camera::Exposure* exposure) {
  const bool usable = exposure != nullptr && !kelvra_render::non_finite(exposure->exposure_value);
  const float factor = usable ? exposure->exposure() : DEFAULT_SKYBOX_EXPOSURE;
  SkyboxUniforms uniforms;
  uniforms.brightness = factor * skybox.brightness;
  // The conjugate of the rotation, taken as it is: neither step normalises.
  uniforms.transform = vecmath::Mat4::from_quat(skybox.rotation.conjugate());
  return uniforms;
}

// Names the first bad field, brightness before rotation; an empty result means that both are
// finite. The plugin's warning and the extraction below both ask here, so they agree on which
// skyboxes to leave out.
std::string_view non_finite_field(const Skybox& skybox) noexcept {
  using kelvra_render::non_finite;
  if (non_finite(skybox.brightness)) return "brightness";
  const vecmath::Quat& r = skybox.rotation;
  if (non_finite(r.x) || non_finite(r.y) || non_finite(r.z) || non_finite(r.w)) return "rotation";
  return {};
}

}  // namespace kelvra_core_pipeline::skybox

namespace kelvra_render::extract_component {

using kelvra_core_pipeline::skybox::Skybox;

std::optional<ExtractComponent<Skybox>::Out> ExtractComponent<Skybox>::extract_component(
    std::tuple<const Skybox&, const kelvra_camera::camera::Exposure*> item) {
  // The exposure is a pointer because a camera may lack one; null is handled in skybox_uniforms.
  const auto& [skybox, exposure] = item;
  if (!kelvra_core_pipeline::skybox::non_finite_field(skybox).empty()) [[unlikely]] return std::nullopt;
  return Out{skybox, kelvra_core_pipeline::skybox::skybox_uniforms(skybox, exposure)};
}

}  // namespace kelvra_render::extract_component
