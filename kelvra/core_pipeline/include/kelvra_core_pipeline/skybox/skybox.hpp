#pragma once

// The cube-map sky of a 3D camera, module `kelvra_core_pipeline::skybox`.
//
// - `Skybox`: camera component naming the cube-map image, a brightness multiplier and the sky's
//   rotation relative to world space. The default has brightness 0.0 (a black sky), the identity
//   rotation and the default image handle, which names no image unless one is stored under it.
// - `SkyboxUniforms`: the render-world per-view record the sky shader reads (80 bytes: the
//   brightness, 12 bytes of padding, then the column-major transform).
//
// Every frame each main-world entity with a `Skybox` gets on its render twin a copy of it together
// with its `SkyboxUniforms`, computed from the camera's `Exposure` (`ExtractComponent<Skybox>`
// below); the uniform plugin then writes all records into one dynamic uniform buffer and gives each
// twin its `DynamicUniformIndex<SkyboxUniforms>`. `SkyboxPlugin` (skybox/plugin.hpp) adds both.
//
// Reflection: kelvra_core_pipeline/skybox/skybox_reflect.hpp, which this header does not include.

#include <optional>
#include <string_view>
#include <tuple>

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>

namespace kelvra_image {
namespace image {
struct Image;
}  // namespace image
using image::Image;
}  // namespace kelvra_image

namespace kelvra_camera::camera {
struct Exposure;
}  // namespace kelvra_camera::camera

namespace kelvra_core_pipeline::skybox {

struct Skybox {
  // The cube map the sky pass samples.
  kelvra_asset::Handle<kelvra_image::Image> image;
  // Multiplies the sampled colour; the view's exposure is applied on top.
  float brightness = 0.0F;
  // The sky's rotation relative to world space.
  vecmath::Quat rotation{};

  friend bool operator==(const Skybox&, const Skybox&) = default;

  // Cloning the entity copies the brightness and the rotation and clones the handle.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Skybox>();
  }
};

// Field order is the shader struct's: keep the two the same.
struct SkyboxUniforms {
  // The skybox's brightness times the view's exposure.
  float brightness = 0.0F;
  // Turns a world-space view direction into the direction the cube map is sampled at: the
  // rotation matrix of the conjugate of the skybox's rotation.
  vecmath::Mat4 transform{};

  friend bool operator==(const SkyboxUniforms&, const SkyboxUniforms&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<SkyboxUniforms>();
  }
};

// The exposure factor of a camera without `Exposure` (EV100 9.7), as 2^-9.7 / 1.2 comes out in
// 32-bit floats.
inline constexpr float DEFAULT_SKYBOX_EXPOSURE = 0.001001907978F;

// The uniforms of `skybox` seen through a camera with `exposure`, or the default exposure for none
// or for a NaN or infinite one (which the camera extraction leaves out as well).
// The rotation is not normalised: a non-unit quaternion gives a matrix that is no rotation.
[[nodiscard]] SkyboxUniforms skybox_uniforms(const Skybox& skybox, const kelvra_camera::camera::Exposure* exposure);

// The first field of the skybox that is NaN or infinite ("brightness", "rotation"), empty when none
// is. A sky with one would be drawn black or white, so its extraction leaves it out of the frame.
[[nodiscard]] std::string_view non_finite_field(const Skybox& skybox) noexcept;

}  // namespace kelvra_core_pipeline::skybox

template <>
struct platform::buffer_layout::ShaderType<kelvra_core_pipeline::skybox::SkyboxUniforms>
    : Struct<&kelvra_core_pipeline::skybox::SkyboxUniforms::brightness,
             &kelvra_core_pipeline::skybox::SkyboxUniforms::transform> {};

namespace kelvra_ecs {
template <class D>
struct Option;
}  // namespace kelvra_ecs

// Every entity with a `Skybox` (cameras in practice) reaches the render world as the bundle
// (`Skybox`, `SkyboxUniforms`), unless the skybox has a NaN or infinite field (see
// `leave_out_non_finite_skybox` in skybox/plugin.hpp). Written out here, rather than through the extraction machinery's
// helpers, so that this header stays free of it.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_core_pipeline::skybox::Skybox> {
  using Data = std::tuple<const kelvra_core_pipeline::skybox::Skybox&,
                          kelvra_ecs::Option<const kelvra_camera::camera::Exposure&>>;
  using Filter = std::tuple<>;
  using Out = std::tuple<kelvra_core_pipeline::skybox::Skybox, kelvra_core_pipeline::skybox::SkyboxUniforms>;
  static std::optional<Out> extract_component(
      std::tuple<const kelvra_core_pipeline::skybox::Skybox&, const kelvra_camera::camera::Exposure*> item);
};

}  // namespace kelvra_render::extract_component
