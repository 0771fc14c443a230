// The skybox's render-world uniforms and its extraction onto camera twins.

#include "kelvra_core_pipeline/skybox/skybox.hpp"

#include <kelvra_camera/camera/exposure.hpp>

namespace kelvra_core_pipeline::skybox {

SkyboxUniforms skybox_uniforms(const Skybox& skybox, const kelvra_camera::camera::Exposure* exposure) {
  const float factor = exposure != nullptr ? exposure->exposure() : DEFAULT_SKYBOX_EXPOSURE;
  // The conjugate of the rotation, taken as it is: no normalisation.
  const float x = -skybox.rotation.x;
  const float y = -skybox.rotation.y;
  const float z = -skybox.rotation.z;
  const float w = skybox.rotation.w;
  SkyboxUniforms uniforms;
  uniforms.brightness = factor * skybox.brightness;
  uniforms.transform = vecmath::Mat4::from_cols(
      {1.0F - 2.0F * y * y - 2.0F * z * z, 2.0F * x * y + 2.0F * w * z, 2.0F * x * z - 2.0F * w * y, 0.0F},
      {2.0F * x * y - 2.0F * w * z, 1.0F - 2.0F * x * x - 2.0F * z * z, 2.0F * y * z + 2.0F * w * x, 0.0F},
      {2.0F * x * z + 2.0F * w * y, 2.0F * y * z - 2.0F * w * x, 1.0F - 2.0F * x * x - 2.0F * y * y, 0.0F},
      {0.0F, 0.0F, 0.0F, 1.0F});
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
