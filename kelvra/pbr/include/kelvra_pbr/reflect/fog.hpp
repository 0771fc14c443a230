#pragma once

// Reflection of the distance fog settings, module "kelvra_pbr::fog" (short path and ident: the type
// name).
//
// - `DistanceFog`: a struct of "color", "directional_light_color" (`Color`),
//   "directional_light_exponent" (f32) and "falloff" (`FogFalloff`). Built from any struct starting
//   from the default: a field that is missing or does not convert keeps its default (a "falloff"
//   naming no variant of `FogFalloff` counts as not converting), unknown names are ignored; another
//   kind gives nothing. Applying a struct walks its fields in its order, skips
//   unknown names and stops at the first failure, keeping what was applied before. Equality field
//   by field through reflection; no hash; clones as a copy; its own debug text. Registered: pointer
//   views, conversion, component operations, default; dependencies `Color`, f32, `FogFalloff`.
// - `FogFalloff`: the enum of record variants Linear { start, end }, Exponential { density },
//   ExponentialSquared { density }, Atmospheric { extinction, inscattering } (`Vec3`). Applying the
//   current variant updates its fields in place; another variant is built whole from the source's
//   fields by conversion (MissingEnumField naming the variant and the field, MismatchedTypes from
//   the source field's path to "f32" or "vecmath::Vec3"), and a failure leaves the value unchanged;
//   an unknown name is UnknownVariant. Conversion needs every field of the variant (extra ones are
//   ignored) and stops the program on an unknown variant name. Generic enum equality, hash (none:
//   its fields have none) and debug text. Registered: pointer views, conversion; dependencies f32,
//   `Vec3`.

#include "kelvra_pbr/fog.hpp"

#include <kelvra_color/reflect/color.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_pbr::fog {

KELVRA_REFLECT_STRUCT(DistanceFog, KELVRA_NAMED_PATH("kelvra_pbr::fog", "DistanceFog"),
                      Traits::Default | Traits::Clone | Traits::Debug, field("color", &DistanceFog::color),
                      field("directional_light_color", &DistanceFog::directional_light_color),
                      field("directional_light_exponent", &DistanceFog::directional_light_exponent),
                      field("falloff", &DistanceFog::falloff))

namespace fog_reflect {
inline constexpr kelvra_reflect::NamedPath FOG_FALLOFF_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::fog", "FogFalloff");
extern const kelvra_reflect::ReflectTable FOG_FALLOFF_TABLE;
}  // namespace fog_reflect

}  // namespace kelvra_pbr::fog

namespace kelvra_pbr::fog::fog_reflect {
std::optional<DistanceFog> distance_fog_from_reflect(kelvra_reflect::PartialReflectRef value);
}  // namespace kelvra_pbr::fog::fog_reflect

template <>
struct kelvra_reflect::FromReflect<kelvra_pbr::fog::DistanceFog> {
  static std::optional<kelvra_pbr::fog::DistanceFog> from_reflect(PartialReflectRef value) {
    return kelvra_pbr::fog::fog_reflect::distance_fog_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_pbr::fog::DistanceFog>
    : kelvra_reflect::DeclaredRegistration<kelvra_pbr::fog::DistanceFog> {
  static TypeRegistration get_type_registration();
};

template <>
struct kelvra_reflect::TypePath<kelvra_pbr::fog::FogFalloff>
    : NamedTypePath<kelvra_pbr::fog::fog_reflect::FOG_FALLOFF_PATH> {};
KELVRA_REFLECT_LINK(kelvra_pbr::fog::FogFalloff, kelvra_pbr::fog::fog_reflect::FOG_FALLOFF_TABLE)
