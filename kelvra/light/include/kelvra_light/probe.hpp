#pragma once

// Image-based light placed in the world, module kelvra_light::probe.
//
// - `LightProbe`: marks an entity as a light probe, the box from -0.5 to 0.5 on each axis of the
//   entity's local space, placed, turned and sized by its `GlobalTransform`. A second component
//   says what the box holds: `EnvironmentMapLight` (a reflection probe) or `IrradianceVolume`.
// - `EnvironmentMapLight`: pre-filtered diffuse and specular cube maps. On a probe it lights the
//   probe's box; on a camera it is the view's own environment light.
// - `IrradianceVolume`: diffuse indirect light in a 3D voxel atlas; it brings a `LightProbe`.
// - `GeneratedEnvironmentMapLight`: asks the renderer to filter one source cube map into an
//   `EnvironmentMapLight` with this component's intensity, rotation and lightmap switch.
// - `AtmosphereEnvironmentMapLight`: asks the renderer for an environment map drawn from the
//   simulated sky: the atmosphere renderer gives the entity a cube image it refills every frame and
//   a `GeneratedEnvironmentMapLight` over it. Its settings are read once, when that happens.
//
// All are mutable table components without hooks; nothing here is validated or normalised.
// `LightProbe` brings `Transform` and `Visibility`, `IrradianceVolume` brings `LightProbe` (and
// through it the same two); the environment maps bring nothing. Entity clones copy all five, so
// copies share their image handles (a strong handle gains a reference). Reflection of the first
// four: kelvra_light/reflect/probe.hpp; `AtmosphereEnvironmentMapLight` has none.

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_light::probe {

struct LightProbe {
  // "LightProbe".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  // `Transform`, then `Visibility`, each with its default.
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<LightProbe>();
  }

  friend constexpr bool operator==(LightProbe, LightProbe) = default;
};

struct EnvironmentMapLight {
  // Cube map of diffuse light, sampled at its first mip level along the surface normal.
  kelvra_asset::Handle<kelvra_image::image::Image> diffuse_map;
  // Cube map of specular light with a mip chain, sampled by perceptual roughness.
  kelvra_asset::Handle<kelvra_image::image::Image> specular_map;
  // Scale of both samples, in candela per square metre: the default adds no light.
  float intensity = 0.0F;
  // Turns the map; read only on a camera's environment light.
  vecmath::Quat rotation{};
  // When false, lightmapped meshes take no diffuse light from this map.
  bool affects_lightmapped_mesh_diffuse = true;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<EnvironmentMapLight>();
  }

  friend bool operator==(const EnvironmentMapLight&, const EnvironmentMapLight&) = default;
};

struct IrradianceVolume {
  // The ambient-cube atlas: X wide, 2 Y high and 3 Z deep for X x Y x Z voxels.
  kelvra_asset::Handle<kelvra_image::image::Image> voxels;
  float intensity = 0.0F;
  // When false, lightmapped meshes take no light from this volume.
  bool affects_lightmapped_meshes = true;

  // "IrradianceVolume { voxels: <the handle's own text>, intensity: 0.0, affects_lightmapped_meshes:
  // true }".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  // A default `LightProbe`, unless the entity has one.
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<IrradianceVolume>();
  }

  friend bool operator==(const IrradianceVolume&, const IrradianceVolume&) = default;
};

struct GeneratedEnvironmentMapLight {
  // The source cube map: square faces, a power of two of at most 8192 texels.
  kelvra_asset::Handle<kelvra_image::image::Image> environment_map;
  float intensity = 0.0F;
  vecmath::Quat rotation{};
  bool affects_lightmapped_mesh_diffuse = true;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GeneratedEnvironmentMapLight>();
  }

  friend bool operator==(const GeneratedEnvironmentMapLight&, const GeneratedEnvironmentMapLight&) = default;
};

struct AtmosphereEnvironmentMapLight {
  // Passed on unchanged as the generated light's intensity.
  float intensity = 1.0F;
  // Requested width and height of each cube face, in texels; each is raised to a power of two.
  vecmath::UVec2 size{512, 512};
  // Passed on unchanged to the generated light.
  bool affects_lightmapped_mesh_diffuse = true;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AtmosphereEnvironmentMapLight>();
  }

  friend bool operator==(const AtmosphereEnvironmentMapLight&,
                         const AtmosphereEnvironmentMapLight&) = default;
};

}  // namespace kelvra_light::probe

namespace kelvra_light {
using probe::AtmosphereEnvironmentMapLight;
using probe::EnvironmentMapLight;
using probe::GeneratedEnvironmentMapLight;
using probe::IrradianceVolume;
using probe::LightProbe;
}  // namespace kelvra_light
