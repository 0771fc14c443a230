#pragma once

// Reflection of the light sources, modules "kelvra_light::directional_light",
// "kelvra_light::point_light", "kelvra_light::spot_light" and "kelvra_light::ambient_light" (short
// path and ident: the type name).
//
// - `DirectionalLight`: "color" (`Color`), "illuminance" (f32), "shadows_enabled",
//   "affects_lightmapped_mesh_diffuse" (bool), "shadow_depth_bias", "shadow_normal_bias" (f32).
// - `PointLight`: "color", "intensity", "range", "radius", "shadows_enabled",
//   "affects_lightmapped_mesh_diffuse", "shadow_depth_bias", "shadow_normal_bias",
//   "shadow_map_near_z". `SpotLight`: the same nine, then "outer_angle" and "inner_angle".
// - `AmbientLight`: "color", "brightness" (f32), "affects_lightmapped_meshes" (bool).
// - `DirectionalLightShadowMap`, `PointLightShadowMap`: "size" (usize), taken as given: the
//   power-of-two correction is the validation system's job, not reflection's.
// - `DirectionalLightTexture`: "image" (`Handle<Image>`), "tiled" (bool); `SpotLightTexture`:
//   "image"; `PointLightTexture`: "image", "cubemap_layout" (`CubemapLayout`).
// `SunDisk` is not reflected at all.
//
// Conversion: the lights and shadow maps are built from any struct starting from their defaults;
// a field that is missing or that its type does not convert keeps the default, unknown names are
// ignored, another kind gives nothing. Numbers convert only from exactly their own type. The
// textures need every field present and convertible, else nothing (a handle already taken is
// released). A field given as an enum value whose variant its type does not declare (a colour, a
// handle, a layout) counts as not convertible: it never reaches the enums' own conversion, which
// would stop the program.
//
// Applying a struct walks its fields in its order, skips unknown names and stops at the first
// field that fails, keeping what was applied before; another kind is MismatchedKinds. Equality is
// field by field through reflection, so a `Color` equals only a concrete `Color` and a light is not
// equal to its own dynamic copy. No hash. The lights and shadow maps clone as a copy, the textures
// field by field. Debug texts are the types' own, e.g. "PointLightShadowMap { size: 1024 }".
//
// Registrations, each with a start-up node: pointer views, conversion, then the component
// operations (`AmbientLight`: resource operations, then component operations; the shadow maps:
// resource operations), then the default except for the textures; the field types follow as
// dependencies in field order. A texture inserted through its component operations from a value
// that cannot build it logs a warning and inserts nothing: it has no default to fall back on.

#include "kelvra_light/ambient_light.hpp"
#include "kelvra_light/directional_light.hpp"
#include "kelvra_light/point_light.hpp"
#include "kelvra_light/spot_light.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_camera/primitives/reflect.hpp>
#include <kelvra_color/reflect/color.hpp>
#include <kelvra_image/reflect/image.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_light::directional_light {

KELVRA_REFLECT_STRUCT(
    DirectionalLight, KELVRA_NAMED_PATH("kelvra_light::directional_light", "DirectionalLight"),
    Traits::Default | Traits::Clone | Traits::Debug, field("color", &DirectionalLight::color),
    field("illuminance", &DirectionalLight::illuminance),
    field("shadows_enabled", &DirectionalLight::shadows_enabled),
    field("affects_lightmapped_mesh_diffuse", &DirectionalLight::affects_lightmapped_mesh_diffuse),
    field("shadow_depth_bias", &DirectionalLight::shadow_depth_bias),
    field("shadow_normal_bias", &DirectionalLight::shadow_normal_bias))

KELVRA_REFLECT_STRUCT(DirectionalLightShadowMap,
                      KELVRA_NAMED_PATH("kelvra_light::directional_light", "DirectionalLightShadowMap"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("size", &DirectionalLightShadowMap::size))

KELVRA_REFLECT_STRUCT(DirectionalLightTexture,
                      KELVRA_NAMED_PATH("kelvra_light::directional_light", "DirectionalLightTexture"),
                      Traits::Debug, field("image", &DirectionalLightTexture::image),
                      field("tiled", &DirectionalLightTexture::tiled))

}  // namespace kelvra_light::directional_light

namespace kelvra_light::point_light {

KELVRA_REFLECT_STRUCT(PointLight, KELVRA_NAMED_PATH("kelvra_light::point_light", "PointLight"),
                      Traits::Default | Traits::Clone | Traits::Debug, field("color", &PointLight::color),
                      field("intensity", &PointLight::intensity), field("range", &PointLight::range),
                      field("radius", &PointLight::radius),
                      field("shadows_enabled", &PointLight::shadows_enabled),
                      field("affects_lightmapped_mesh_diffuse",
                            &PointLight::affects_lightmapped_mesh_diffuse),
                      field("shadow_depth_bias", &PointLight::shadow_depth_bias),
                      field("shadow_normal_bias", &PointLight::shadow_normal_bias),
                      field("shadow_map_near_z", &PointLight::shadow_map_near_z))

KELVRA_REFLECT_STRUCT(PointLightShadowMap,
                      KELVRA_NAMED_PATH("kelvra_light::point_light", "PointLightShadowMap"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("size", &PointLightShadowMap::size))

KELVRA_REFLECT_STRUCT(PointLightTexture, KELVRA_NAMED_PATH("kelvra_light::point_light", "PointLightTexture"),
                      Traits::Debug, field("image", &PointLightTexture::image),
                      field("cubemap_layout", &PointLightTexture::cubemap_layout))

}  // namespace kelvra_light::point_light

namespace kelvra_light::spot_light {

KELVRA_REFLECT_STRUCT(SpotLight, KELVRA_NAMED_PATH("kelvra_light::spot_light", "SpotLight"),
                      Traits::Default | Traits::Clone | Traits::Debug, field("color", &SpotLight::color),
                      field("intensity", &SpotLight::intensity), field("range", &SpotLight::range),
                      field("radius", &SpotLight::radius),
                      field("shadows_enabled", &SpotLight::shadows_enabled),
                      field("affects_lightmapped_mesh_diffuse", &SpotLight::affects_lightmapped_mesh_diffuse),
                      field("shadow_depth_bias", &SpotLight::shadow_depth_bias),
                      field("shadow_normal_bias", &SpotLight::shadow_normal_bias),
                      field("shadow_map_near_z", &SpotLight::shadow_map_near_z),
                      field("outer_angle", &SpotLight::outer_angle),
                      field("inner_angle", &SpotLight::inner_angle))

KELVRA_REFLECT_STRUCT(SpotLightTexture, KELVRA_NAMED_PATH("kelvra_light::spot_light", "SpotLightTexture"),
                      Traits::Debug, field("image", &SpotLightTexture::image))

}  // namespace kelvra_light::spot_light

namespace kelvra_light::ambient_light {

KELVRA_REFLECT_STRUCT(AmbientLight, KELVRA_NAMED_PATH("kelvra_light::ambient_light", "AmbientLight"),
                      Traits::Default | Traits::Clone | Traits::Debug, field("color", &AmbientLight::color),
                      field("brightness", &AmbientLight::brightness),
                      field("affects_lightmapped_meshes", &AmbientLight::affects_lightmapped_meshes))

}  // namespace kelvra_light::ambient_light

// The conversions, written out in src/reflect/lights_reflect.cpp (see the header comment).
namespace kelvra_light::lights_reflect {
std::optional<DirectionalLight> directional_light_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<DirectionalLightShadowMap> directional_light_shadow_map_from_reflect(
    kelvra_reflect::PartialReflectRef value);
std::optional<DirectionalLightTexture> directional_light_texture_from_reflect(
    kelvra_reflect::PartialReflectRef value);
std::optional<PointLight> point_light_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<PointLightShadowMap> point_light_shadow_map_from_reflect(
    kelvra_reflect::PartialReflectRef value);
std::optional<PointLightTexture> point_light_texture_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<SpotLight> spot_light_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<SpotLightTexture> spot_light_texture_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<AmbientLight> ambient_light_from_reflect(kelvra_reflect::PartialReflectRef value);
}  // namespace kelvra_light::lights_reflect

#define KELVRA_LIGHT_FROM_REFLECT(TYPE, FN)                                                       \
  template <>                                                                                     \
  struct kelvra_reflect::FromReflect<TYPE> {                                                      \
    static std::optional<TYPE> from_reflect(PartialReflectRef value) {                            \
      return kelvra_light::lights_reflect::FN(value);                                             \
    }                                                                                             \
  };                                                                                              \
  template <>                                                                                     \
  struct kelvra_reflect::GetTypeRegistration<TYPE> : kelvra_reflect::DeclaredRegistration<TYPE> { \
    static TypeRegistration get_type_registration();                                              \
  };

KELVRA_LIGHT_FROM_REFLECT(kelvra_light::DirectionalLight, directional_light_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::DirectionalLightShadowMap, directional_light_shadow_map_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::DirectionalLightTexture, directional_light_texture_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::PointLight, point_light_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::PointLightShadowMap, point_light_shadow_map_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::PointLightTexture, point_light_texture_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::SpotLight, spot_light_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::SpotLightTexture, spot_light_texture_from_reflect)
KELVRA_LIGHT_FROM_REFLECT(kelvra_light::AmbientLight, ambient_light_from_reflect)

#undef KELVRA_LIGHT_FROM_REFLECT
