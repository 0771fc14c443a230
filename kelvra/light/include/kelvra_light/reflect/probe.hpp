#pragma once

// Reflection of the light-probe components, module "kelvra_light::probe" (short path and ident:
// the type name).
//
// - `LightProbe`: a struct without fields (not opaque). Built from any struct, whatever fields it
//   holds; applying any struct changes nothing, another kind is `MismatchedKinds` to `Struct`.
//   Equal by reflection to any struct without fields and to nothing else. Debug text "LightProbe".
// - `EnvironmentMapLight`: the struct of "diffuse_map", "specular_map" (`Handle<Image>`),
//   "intensity" (f32), "rotation" (`Quat`) and "affects_lightmapped_mesh_diffuse" (bool).
// - `IrradianceVolume`: the struct of "voxels" (`Handle<Image>`), "intensity" (f32) and
//   "affects_lightmapped_meshes" (bool). Its own debug text, headed "IrradianceVolume".
// - `GeneratedEnvironmentMapLight`: the struct of "environment_map" (`Handle<Image>`),
//   "intensity" (f32), "rotation" (`Quat`) and "affects_lightmapped_mesh_diffuse" (bool).
//
// The three records are built from any struct starting from their defaults: a field that is
// missing or does not convert with its type's from_reflect keeps the default, an unknown field is
// ignored. Applying walks the source's fields in the source's order and stops at the first field
// that fails (`MismatchedTypes`, or `MismatchedKinds` for a rotation that is not a struct); the
// fields applied before it keep their new values. Equality is the generic struct equality: a
// handle equals only a concrete handle, so a record's dynamic copy is not equal to it. None of the
// four hashes. The two environment maps' debug texts are the reflected struct form headed by the
// full type path.
//
// Registrations, each with a start-up node: pointer views, conversion, component, default, then
// the field types in field order (`Handle<Image>`, f32, `Quat`, bool for the environment maps;
// `Handle<Image>`, f32, bool for the volume; nothing for `LightProbe`).

#include "kelvra_light/probe.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_image/reflect/image.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_light::probe {

KELVRA_REFLECT_STRUCT(LightProbe, KELVRA_NAMED_PATH("kelvra_light::probe", "LightProbe"),
                      Traits::Default | Traits::Clone | Traits::Debug)

KELVRA_REFLECT_STRUCT(
    EnvironmentMapLight, KELVRA_NAMED_PATH("kelvra_light::probe", "EnvironmentMapLight"),
    Traits::Default | Traits::Clone, field("diffuse_map", &EnvironmentMapLight::diffuse_map),
    field("specular_map", &EnvironmentMapLight::specular_map),
    field("intensity", &EnvironmentMapLight::intensity), field("rotation", &EnvironmentMapLight::rotation),
    field("affects_lightmapped_mesh_diffuse", &EnvironmentMapLight::affects_lightmapped_mesh_diffuse))

KELVRA_REFLECT_STRUCT(IrradianceVolume, KELVRA_NAMED_PATH("kelvra_light::probe", "IrradianceVolume"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("voxels", &IrradianceVolume::voxels),
                      field("intensity", &IrradianceVolume::intensity),
                      field("affects_lightmapped_meshes", &IrradianceVolume::affects_lightmapped_meshes))

KELVRA_REFLECT_STRUCT(GeneratedEnvironmentMapLight,
                      KELVRA_NAMED_PATH("kelvra_light::probe", "GeneratedEnvironmentMapLight"),
                      Traits::Default | Traits::Clone,
                      field("environment_map", &GeneratedEnvironmentMapLight::environment_map),
                      field("intensity", &GeneratedEnvironmentMapLight::intensity),
                      field("rotation", &GeneratedEnvironmentMapLight::rotation),
                      field("affects_lightmapped_mesh_diffuse",
                            &GeneratedEnvironmentMapLight::affects_lightmapped_mesh_diffuse))

}  // namespace kelvra_light::probe

// The registrations, written out in src/reflect/probe_reflect.cpp; the field types register as the
// declared dependencies.
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::probe::LightProbe>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::probe::LightProbe> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::probe::EnvironmentMapLight>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::probe::EnvironmentMapLight> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::probe::IrradianceVolume>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::probe::IrradianceVolume> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::probe::GeneratedEnvironmentMapLight>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::probe::GeneratedEnvironmentMapLight> {
  static TypeRegistration get_type_registration();
};
