#pragma once

// Reflection of the atmosphere types, module "kelvra_pbr::atmosphere" (short path and ident: the
// type name, crate "kelvra_pbr").
//
// - `Atmosphere` (12 fields), `AtmosphereSettings` and `GpuAtmosphereSettings` (13 each): structs
//   of their fields in declaration order. Built from any struct starting from the default, each
//   field replaced when present and convertible (a vector converts as a whole, its missing
//   components 0); another kind gives nothing. Applied field by field by name, unknown names
//   skipped; equality field by field by name, a different field count is unequal; no hash; a clone
//   copies the value; debug text under the full type path. Registered: pointer views, conversion,
//   default; dependencies f32 and `Vec3`; `UVec2`, `UVec3`, u32, f32 and (the settings only)
//   `AtmosphereMode`.
// - `AtmosphereMode`: unit variants "LookupTexture" and "Raymarched", by index. Applied by the
//   source's variant name (an unknown one is UnknownVariant and the value stays); built from an
//   enum of a known name, and an unknown name stops the program; generic enum equality and hash;
//   debug text the variant name. Registered: pointer views and conversion, no default.
//
// No component or serialisation type data. The operations are compiled once, in the library;
// every type has a start-up node (src/atmosphere/automatic_atmosphere.cpp).

#include "kelvra_pbr/atmosphere.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_pbr::atmosphere {

KELVRA_REFLECT_STRUCT(Atmosphere, KELVRA_NAMED_PATH("kelvra_pbr::atmosphere", "Atmosphere"),
                      Traits::Default | Traits::Clone, field("bottom_radius", &Atmosphere::bottom_radius),
                      field("top_radius", &Atmosphere::top_radius),
                      field("ground_albedo", &Atmosphere::ground_albedo),
                      field("rayleigh_density_exp_scale", &Atmosphere::rayleigh_density_exp_scale),
                      field("rayleigh_scattering", &Atmosphere::rayleigh_scattering),
                      field("mie_density_exp_scale", &Atmosphere::mie_density_exp_scale),
                      field("mie_scattering", &Atmosphere::mie_scattering),
                      field("mie_absorption", &Atmosphere::mie_absorption),
                      field("mie_asymmetry", &Atmosphere::mie_asymmetry),
                      field("ozone_layer_altitude", &Atmosphere::ozone_layer_altitude),
                      field("ozone_layer_width", &Atmosphere::ozone_layer_width),
                      field("ozone_absorption", &Atmosphere::ozone_absorption))

KELVRA_REFLECT_STRUCT(AtmosphereSettings, KELVRA_NAMED_PATH("kelvra_pbr::atmosphere", "AtmosphereSettings"),
                      Traits::Default | Traits::Clone,
                      field("transmittance_lut_size", &AtmosphereSettings::transmittance_lut_size),
                      field("multiscattering_lut_size", &AtmosphereSettings::multiscattering_lut_size),
                      field("sky_view_lut_size", &AtmosphereSettings::sky_view_lut_size),
                      field("aerial_view_lut_size", &AtmosphereSettings::aerial_view_lut_size),
                      field("transmittance_lut_samples", &AtmosphereSettings::transmittance_lut_samples),
                      field("multiscattering_lut_dirs", &AtmosphereSettings::multiscattering_lut_dirs),
                      field("multiscattering_lut_samples", &AtmosphereSettings::multiscattering_lut_samples),
                      field("sky_view_lut_samples", &AtmosphereSettings::sky_view_lut_samples),
                      field("aerial_view_lut_samples", &AtmosphereSettings::aerial_view_lut_samples),
                      field("aerial_view_lut_max_distance",
                            &AtmosphereSettings::aerial_view_lut_max_distance),
                      field("scene_units_to_m", &AtmosphereSettings::scene_units_to_m),
                      field("sky_max_samples", &AtmosphereSettings::sky_max_samples),
                      field("rendering_method", &AtmosphereSettings::rendering_method))

KELVRA_REFLECT_STRUCT(
    GpuAtmosphereSettings, KELVRA_NAMED_PATH("kelvra_pbr::atmosphere", "GpuAtmosphereSettings"),
    Traits::Default | Traits::Clone,
    field("transmittance_lut_size", &GpuAtmosphereSettings::transmittance_lut_size),
    field("multiscattering_lut_size", &GpuAtmosphereSettings::multiscattering_lut_size),
    field("sky_view_lut_size", &GpuAtmosphereSettings::sky_view_lut_size),
    field("aerial_view_lut_size", &GpuAtmosphereSettings::aerial_view_lut_size),
    field("transmittance_lut_samples", &GpuAtmosphereSettings::transmittance_lut_samples),
    field("multiscattering_lut_dirs", &GpuAtmosphereSettings::multiscattering_lut_dirs),
    field("multiscattering_lut_samples", &GpuAtmosphereSettings::multiscattering_lut_samples),
    field("sky_view_lut_samples", &GpuAtmosphereSettings::sky_view_lut_samples),
    field("aerial_view_lut_samples", &GpuAtmosphereSettings::aerial_view_lut_samples),
    field("aerial_view_lut_max_distance", &GpuAtmosphereSettings::aerial_view_lut_max_distance),
    field("scene_units_to_m", &GpuAtmosphereSettings::scene_units_to_m),
    field("sky_max_samples", &GpuAtmosphereSettings::sky_max_samples),
    field("rendering_method", &GpuAtmosphereSettings::rendering_method))

namespace atmosphere_reflect {
inline constexpr kelvra_reflect::NamedPath ATMOSPHERE_MODE_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::atmosphere", "AtmosphereMode");
extern const kelvra_reflect::ReflectTable ATMOSPHERE_TABLE;
extern const kelvra_reflect::ReflectTable ATMOSPHERE_SETTINGS_TABLE;
extern const kelvra_reflect::ReflectTable GPU_ATMOSPHERE_SETTINGS_TABLE;
extern const kelvra_reflect::ReflectTable ATMOSPHERE_MODE_TABLE;
}  // namespace atmosphere_reflect

}  // namespace kelvra_pbr::atmosphere

template <>
struct kelvra_reflect::TypePath<kelvra_pbr::atmosphere::AtmosphereMode>
    : NamedTypePath<kelvra_pbr::atmosphere::atmosphere_reflect::ATMOSPHERE_MODE_PATH> {};
KELVRA_REFLECT_LINK(kelvra_pbr::atmosphere::AtmosphereMode,
                    kelvra_pbr::atmosphere::atmosphere_reflect::ATMOSPHERE_MODE_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::atmosphere::Atmosphere,
                    kelvra_pbr::atmosphere::atmosphere_reflect::ATMOSPHERE_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::atmosphere::AtmosphereSettings,
                    kelvra_pbr::atmosphere::atmosphere_reflect::ATMOSPHERE_SETTINGS_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::atmosphere::GpuAtmosphereSettings,
                    kelvra_pbr::atmosphere::atmosphere_reflect::GPU_ATMOSPHERE_SETTINGS_TABLE)
