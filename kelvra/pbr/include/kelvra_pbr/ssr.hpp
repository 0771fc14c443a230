#pragma once

// Screen-space reflections, module kelvra_pbr::ssr: the camera's settings, their per-view GPU form,
// the shared settings buffer and each view's offset into it.
//
// A deferred 3D camera with `ScreenSpaceReflections` gets, after deferred lighting, a full-screen
// pass that marches each smooth pixel's reflection ray through the depth prepass. The settings are
// copied every frame onto the camera's render twin as `ScreenSpaceReflectionsUniform`
// (`ScreenSpaceReflectionsPlugin`, kelvra_pbr/renderer_plugins.hpp). Every view, reflecting or not,
// gets a `ViewScreenSpaceReflectionsUniformOffset`: the mesh view bind group binds the buffer at
// group 0, binding 15 for all of them. The pipeline and the per-frame systems:
// kelvra_pbr/ssr/pipeline.hpp. Reflection: kelvra_pbr/ssr/ssr_reflect.hpp.

#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/buffer_layout/shader_type.hpp>

#include <cstdint>
#include <optional>
#include <tuple>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_pbr::ssr {

// Camera component (table storage). Field order is the order of the GPU record. Brings
// `DepthPrepass` and then `DeferredPrepass` along when the camera lacks them.
struct ScreenSpaceReflections {
  // Pixels rougher than this get no reflection; equal is reflected.
  float perceptual_roughness_threshold = 0.1F;
  // View-space depth assumed behind every depth sample when deciding that the ray went behind it.
  float thickness = 0.25F;
  // Steps of the linear search; per ray at most one per pixel of its length, at least 2.
  std::uint32_t linear_steps = 16;
  // Spacing of the linear steps: 1 gives equal steps, more puts the early ones closer together.
  float linear_march_exponent = 1.0F;
  // Bisection steps that narrow a found intersection.
  std::uint32_t bisection_steps = 4;
  // Finish the refinement with one secant step.
  bool use_secant = true;

  friend constexpr bool operator==(const ScreenSpaceReflections&, const ScreenSpaceReflections&) noexcept = default;

  // `DepthPrepass`, then `DeferredPrepass`, each by its default.
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
};

// The settings as the shader reads them (`ScreenSpaceReflectionsSettings`, 24 bytes): the same
// fields, `use_secant` as 1 or 0. Render-world component of a reflecting camera's twin.
struct ScreenSpaceReflectionsUniform {
  float perceptual_roughness_threshold = 0.0F;
  float thickness = 0.0F;
  std::uint32_t linear_steps = 0;
  float linear_march_exponent = 0.0F;
  std::uint32_t bisection_steps = 0;
  std::uint32_t use_secant = 0;

  [[nodiscard]] static constexpr ScreenSpaceReflectionsUniform from(const ScreenSpaceReflections& settings) noexcept {
    return {settings.perceptual_roughness_threshold, settings.thickness,
            settings.linear_steps,                   settings.linear_march_exponent,
            settings.bisection_steps,                settings.use_secant ? 1U : 0U};
  }

  friend constexpr bool operator==(const ScreenSpaceReflectionsUniform&,
                                   const ScreenSpaceReflectionsUniform&) noexcept = default;
};

}  // namespace kelvra_pbr::ssr

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::ssr::ScreenSpaceReflectionsUniform>
    : Struct<&kelvra_pbr::ssr::ScreenSpaceReflectionsUniform::perceptual_roughness_threshold,
             &kelvra_pbr::ssr::ScreenSpaceReflectionsUniform::thickness,
             &kelvra_pbr::ssr::ScreenSpaceReflectionsUniform::linear_steps,
             &kelvra_pbr::ssr::ScreenSpaceReflectionsUniform::linear_march_exponent,
             &kelvra_pbr::ssr::ScreenSpaceReflectionsUniform::bisection_steps,
             &kelvra_pbr::ssr::ScreenSpaceReflectionsUniform::use_secant> {};

namespace kelvra_pbr::ssr {

// Render-world resource: one settings record per view, each at a multiple of the device's minimum
// uniform offset alignment; no label, no GPU buffer until the first write.
struct ScreenSpaceReflectionsBuffer {
  kelvra_render::render_resource::DynamicUniformBuffer<ScreenSpaceReflectionsUniform> uniforms;
};

// Render-world component of a view: the byte offset of its settings in
// `ScreenSpaceReflectionsBuffer`, the dynamic offset of group 0, binding 15. Views without
// reflections get 0.
struct ViewScreenSpaceReflectionsUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewScreenSpaceReflectionsUniformOffset,
                                   ViewScreenSpaceReflectionsUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::ssr

// Every camera with the settings gets their uniform form on its render twin.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_pbr::ssr::ScreenSpaceReflections> {
  using Data = const kelvra_pbr::ssr::ScreenSpaceReflections&;
  using Filter = std::tuple<>;
  using Out = kelvra_pbr::ssr::ScreenSpaceReflectionsUniform;
  static std::optional<Out> extract_component(const kelvra_pbr::ssr::ScreenSpaceReflections& settings) {
    return Out::from(settings);
  }
};

}  // namespace kelvra_render::extract_component
