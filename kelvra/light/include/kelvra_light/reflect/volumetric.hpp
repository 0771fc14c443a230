#pragma once

// Reflection of the volumetric components, module "kelvra_light::volumetric" (short path and ident:
// the type name).
//
// - `VolumetricFog`: the struct of "ambient_color" (`Color`), "ambient_intensity" (f32), "jitter"
//   (f32) and "step_count" (u32).
// - `VolumetricLight`: the struct without fields.
// - `FogVolume`: the struct of "fog_color" (`Color`), "density_factor" (f32), "density_texture"
//   (`Option<Handle<Image>>`), "density_texture_offset" (`Vec3`), "absorption", "scattering",
//   "scattering_asymmetry" (f32), "light_tint" (`Color`) and "light_intensity" (f32).
//
// All three are built from any struct starting from their default: a field that is missing or does
// not convert keeps its default, unknown names are ignored; any other kind gives nothing.
// Applying a struct walks its fields in its own order, skips unknown names and stops at the first
// field that fails, keeping the fields applied before it; any other kind is MismatchedKinds.
// Equal by reflection only to a struct with the same number of fields, each named as one of
// ours and equal to it (so the marker equals exactly a struct without fields). No hash; clones
// copy; each has its own debug text, headed by the type name.
//
// Registrations, each: pointer views, conversion, component, default; then the field types
// (`VolumetricFog`: `Color`, f32, u32; `VolumetricLight`: none; `FogVolume`: `Color`, f32,
// `Option<Handle<Image>>`, `Vec3`). Each has a start-up node.

#include "kelvra_light/volumetric.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_color/reflect/color.hpp>
#include <kelvra_image/reflect/image.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_light::volumetric {

KELVRA_REFLECT_STRUCT(VolumetricFog, KELVRA_NAMED_PATH("kelvra_light::volumetric", "VolumetricFog"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("ambient_color", &VolumetricFog::ambient_color),
                      field("ambient_intensity", &VolumetricFog::ambient_intensity),
                      field("jitter", &VolumetricFog::jitter), field("step_count", &VolumetricFog::step_count))

KELVRA_REFLECT_STRUCT(VolumetricLight, KELVRA_NAMED_PATH("kelvra_light::volumetric", "VolumetricLight"),
                      Traits::Default | Traits::Clone | Traits::Debug)

KELVRA_REFLECT_STRUCT(FogVolume, KELVRA_NAMED_PATH("kelvra_light::volumetric", "FogVolume"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("fog_color", &FogVolume::fog_color),
                      field("density_factor", &FogVolume::density_factor),
                      field("density_texture", &FogVolume::density_texture),
                      field("density_texture_offset", &FogVolume::density_texture_offset),
                      field("absorption", &FogVolume::absorption), field("scattering", &FogVolume::scattering),
                      field("scattering_asymmetry", &FogVolume::scattering_asymmetry),
                      field("light_tint", &FogVolume::light_tint),
                      field("light_intensity", &FogVolume::light_intensity))

}  // namespace kelvra_light::volumetric

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::volumetric::VolumetricFog>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::volumetric::VolumetricFog> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::volumetric::VolumetricLight>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::volumetric::VolumetricLight> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::volumetric::FogVolume>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::volumetric::FogVolume> {
  static TypeRegistration get_type_registration();
};
