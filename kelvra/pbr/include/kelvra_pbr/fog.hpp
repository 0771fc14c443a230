#pragma once

// Distance fog, module kelvra_pbr::fog.
//
// - `DistanceFog`: a camera's fog. Every lit surface the camera sees is blended towards `color` by
//   its straight-line distance from the camera, as `falloff` says; `directional_light_color` (RGB
//   times alpha; alpha 0 or less switches it off) adds the glow of directional lights seen through
//   the fog, sharpened by `directional_light_exponent`. Nothing is clamped: values go to the GPU as
//   given, but a fog with a NaN or infinite value is left out of the frame (the render side,
//   kelvra_pbr/render/fog.hpp). On an entity without `Camera` it does nothing.
// - `FogFalloff`: `Linear` (none up to `start`, full from `end`), `Exponential` and
//   `ExponentialSquared` (by `density` per world unit), `Atmospheric` (per-channel `extinction` and
//   `inscattering`, x y z = red green blue). No default of its own: `DistanceFog` gives one.
// - `GpuFog`: one view's 64-byte record in the shader (`Fog`); `FogMeta` holds every view's records
//   and `ViewFogUniformOffset` a view's byte offset into them (group 0, binding 12). The render side
//   (kelvra_pbr/render/fog.hpp) fills them every frame.
//
// The reflection of the two settings types is in kelvra_pbr/reflect/fog.hpp, which this header does
// not include.

#include <kelvra_color/color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <variant>

namespace kelvra_pbr::fog {

namespace fog_falloff {
struct Linear {
  float start = 0.0F;
  float end = 0.0F;
  friend constexpr bool operator==(const Linear&, const Linear&) noexcept = default;
};
struct Exponential {
  float density = 0.0F;
  friend constexpr bool operator==(const Exponential&, const Exponential&) noexcept = default;
};
struct ExponentialSquared {
  float density = 0.0F;
  friend constexpr bool operator==(const ExponentialSquared&, const ExponentialSquared&) noexcept = default;
};
struct Atmospheric {
  vecmath::Vec3 extinction = vecmath::Vec3::ZERO;
  vecmath::Vec3 inscattering = vecmath::Vec3::ZERO;
  friend bool operator==(const Atmospheric&, const Atmospheric&) noexcept = default;
};
}  // namespace fog_falloff

struct FogFalloff : std::variant<fog_falloff::Linear, fog_falloff::Exponential,
                                 fog_falloff::ExponentialSquared, fog_falloff::Atmospheric> {
  using Linear = fog_falloff::Linear;
  using Exponential = fog_falloff::Exponential;
  using ExponentialSquared = fog_falloff::ExponentialSquared;
  using Atmospheric = fog_falloff::Atmospheric;
  using variant::variant;

  friend bool operator==(const FogFalloff& a, const FogFalloff& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

struct DistanceFog {
  kelvra_color::Color color = kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F};
  kelvra_color::Color directional_light_color = kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 0.0F};
  float directional_light_exponent = 8.0F;
  FogFalloff falloff = FogFalloff::Linear{0.0F, 100.0F};

  friend bool operator==(const DistanceFog&, const DistanceFog&) = default;

  // "DistanceFog { color: LinearRgba(...), ..., falloff: Linear { start: 0.0, end: 100.0 } }".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<DistanceFog>();
  }
};

// The mode codes of `GpuFog::mode`, equal to the shader's FOG_MODE_* constants.
inline constexpr std::uint32_t FOG_MODE_OFF = 0;
inline constexpr std::uint32_t FOG_MODE_LINEAR = 1;
inline constexpr std::uint32_t FOG_MODE_EXPONENTIAL = 2;
inline constexpr std::uint32_t FOG_MODE_EXPONENTIAL_SQUARED = 3;
inline constexpr std::uint32_t FOG_MODE_ATMOSPHERIC = 4;

// One view's fog record in the shader (`Fog`): 64 bytes without gaps. All zeros (mode off) for a
// view without fog.
struct GpuFog {
  vecmath::Vec4 base_color = vecmath::Vec4::ZERO;
  vecmath::Vec4 directional_light_color = vecmath::Vec4::ZERO;
  // `Linear`: (start, end, 0); the exponentials: (density, 0, 0); `Atmospheric`: the extinction.
  vecmath::Vec3 be = vecmath::Vec3::ZERO;
  float directional_light_exponent = 0.0F;
  // `Atmospheric`: the in-scattering; otherwise zero.
  vecmath::Vec3 bi = vecmath::Vec3::ZERO;
  std::uint32_t mode = FOG_MODE_OFF;

  friend bool operator==(const GpuFog&, const GpuFog&) noexcept = default;
};

// The record of a view with this fog.
[[nodiscard]] GpuFog gpu_fog(const DistanceFog& fog) noexcept;

// Whether every value of `fog` its record carries is finite: a NaN or an infinity there turns every
// fogged surface black.
[[nodiscard]] bool is_finite(const DistanceFog& fog) noexcept;

}  // namespace kelvra_pbr::fog

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::fog::GpuFog>
    : platform::buffer_layout::Struct<
          &kelvra_pbr::fog::GpuFog::base_color, &kelvra_pbr::fog::GpuFog::directional_light_color,
          &kelvra_pbr::fog::GpuFog::be, &kelvra_pbr::fog::GpuFog::directional_light_exponent,
          &kelvra_pbr::fog::GpuFog::bi, &kelvra_pbr::fog::GpuFog::mode> {};

namespace kelvra_pbr::fog {

// Render-world resource: every view's fog record, at a stride of 64 bytes rounded up to the
// device's uniform offset alignment; no GPU buffer until the first frame with a view, never shrunk.
struct FogMeta {
  kelvra_render::render_resource::DynamicUniformBuffer<GpuFog> gpu_fogs;
};

// Render-world component of a view: the byte offset of its record in `FogMeta`, the dynamic offset
// of group 0, binding 12. Replaced every frame.
struct ViewFogUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewFogUniformOffset, ViewFogUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::fog

// The render side's module sees the same types under its own name.
namespace kelvra_pbr::render::fog {
using kelvra_pbr::fog::DistanceFog;
using kelvra_pbr::fog::FogFalloff;
using kelvra_pbr::fog::FogMeta;
using kelvra_pbr::fog::GpuFog;
using kelvra_pbr::fog::ViewFogUniformOffset;
}  // namespace kelvra_pbr::render::fog
