#pragma once

// Ray-marched volumetric fog, module kelvra_light::volumetric.
//
// - `VolumetricFog` (on a camera): fog is drawn only for views that carry it; the view-wide
//   settings.
// - `VolumetricLight` (on a directional, point or spot light): only lights with it scatter light
//   into fog.
// - `FogVolume` (on an entity of its own): one box of fog, the cube from -0.5 to 0.5 on each axis of
//   the entity's local space.
//
// All are mutable table components; no field is validated or clamped, and entity clones copy each
// of them. Adding `FogVolume` brings `Transform` and `Visibility` when the entity lacks them.
// Reflection: kelvra_light/reflect/volumetric.hpp.

#include <kelvra_asset/handle.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_light::volumetric {

struct VolumetricFog {
  // Ambient light inside the fog: `ambient_color` x `ambient_intensity`.
  kelvra_color::Color ambient_color{};
  float ambient_intensity = 0.1F;
  // World units of a per-pixel, per-frame random offset of each ray's start; 0 is none.
  float jitter = 0.0F;
  // Equal ray-march steps per ray.
  std::uint32_t step_count = 64;

  // "VolumetricFog { ambient_color: <the color's own text>, ambient_intensity: 0.1, jitter: 0.0,
  // step_count: 64 }".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<VolumetricFog>();
  }

  friend bool operator==(const VolumetricFog&, const VolumetricFog&) = default;
};

// A marker without fields.
struct VolumetricLight {
  // "VolumetricLight".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<VolumetricLight>();
  }

  friend constexpr bool operator==(VolumetricLight, VolumetricLight) = default;
};

struct FogVolume {
  kelvra_color::Color fog_color{};
  // Density, uniform over the box.
  float density_factor = 0.1F;
  // Optional 3D texture whose red channel multiplies `density_factor`; 0 to 1 spans the box.
  std::optional<kelvra_asset::Handle<kelvra_image::image::Image>> density_texture;
  // Added to the density texture coordinates before sampling.
  vecmath::Vec3 density_texture_offset{0.0F, 0.0F, 0.0F};
  float absorption = 0.3F;
  float scattering = 0.3F;
  // Henyey-Greenstein asymmetry of the light scattered in from lights.
  float scattering_asymmetry = 0.5F;
  kelvra_color::Color light_tint{};
  float light_intensity = 1.0F;

  // "FogVolume { fog_color: ..., light_intensity: 1.0 }", every field in declaration order, the
  // color, texture and offset in their own reflected texts.
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  // Clones copy the volume: a strong density texture handle gains a reference.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<FogVolume>();
  }

  friend bool operator==(const FogVolume&, const FogVolume&) = default;
};

}  // namespace kelvra_light::volumetric

namespace kelvra_light {
using volumetric::FogVolume;
using volumetric::VolumetricFog;
using volumetric::VolumetricLight;
}  // namespace kelvra_light
