// The skybox's render-world uniforms and its extraction onto camera twins.

#include "kelvra_core_pipeline/skybox/skybox.hpp"

#include <kelvra_camera/camera/exposure.hpp>

namespace kelvra_core_pipeline::skybox {

SkyboxUniforms skybox_uniforms(const Skybox& skybox, const kelvra_camera::camera::Exposure* exposure) {
  const float factor = exposure != nullptr ? exposure->exposure() : DEFAULT_SKYBOX_EXPOSURE;
  SkyboxUniforms uniforms;
  uniforms.brightness = factor * skybox.brightness;
  // The conjugate of the rotation, taken as it is: neither step normalises.
  uniforms.transform = vecmath::Mat4::from_quat(skybox.rotation.conjugate());
  return uniforms;
}

}  // namespace kelvra_core_pipeline::skybox

namespace kelvra_render::extract_component {

using kelvra_core_pipeline::skybox::Skybox;

std::optional<ExtractComponent<Skybox>::Out> ExtractComponent<Skybox>::extract_component(
    std::tuple<const Skybox&, const kelvra_camera::camera::Exposure*> item) {
  const auto& [skybox, exposure] = item;
  return Out{skybox, kelvra_core_pipeline::skybox::skybox_uniforms(skybox, exposure)};
}

}  // namespace kelvra_render::extract_component
