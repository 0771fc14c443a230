#pragma once

// Reflection of the ambient occlusion settings, module "kelvra_pbr::ssao" (short path and ident: the
// type name, crate "kelvra_pbr").
//
// - `ScreenSpaceAmbientOcclusion`: a struct of "quality_level" (`ScreenSpaceAmbientOcclusionQualityLevel`)
//   and "constant_object_thickness" (f32), in that order. Built from any struct starting from the
//   default: a field that is missing or does not convert keeps its default (a quality naming no
//   variant counts as not converting), unknown names are ignored; another kind gives nothing.
//   Equality field by field through reflection; no hash; clones as a copy. Registered: pointer
//   views, conversion, component operations, default; dependencies the quality level and f32.
// - `ScreenSpaceAmbientOcclusionQualityLevel`: the enum of unit variants Low, Medium, High, Ultra and
//   the record variant Custom { slice_count, samples_per_slice_side } (u32), indices 0 to 4. Applying
//   the current variant updates Custom's fields in place; another variant is built from the
//   source's name (for Custom both fields by conversion: MissingEnumField naming "Custom" and the
//   field, MismatchedTypes from the source field's path to "u32"), and a failure leaves the value
//   unchanged; an unknown name is UnknownVariant. Conversion needs both Custom fields (extra ones
//   are ignored); an unknown variant name or another kind gives nothing. Generic enum equality, hash
//   (the variant, then Custom's two counts) and debug text; the counts a unit variant keeps in the
//   C++ value are invisible to reflection. Registered: pointer views, conversion, default;
//   dependency u32.
//
// The operations are compiled once, in the library; this header only names them. Both types have
// start-up nodes (src/reflect/automatic_ssao.cpp); no plugin registers them.

#include "kelvra_pbr/ssao.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_pbr::ssao {

KELVRA_REFLECT_STRUCT(ScreenSpaceAmbientOcclusion,
                      KELVRA_NAMED_PATH("kelvra_pbr::ssao", "ScreenSpaceAmbientOcclusion"),
                      Traits::Default | Traits::Clone,
                      field("quality_level", &ScreenSpaceAmbientOcclusion::quality_level),
                      field("constant_object_thickness", &ScreenSpaceAmbientOcclusion::constant_object_thickness))

namespace ssao_reflect {
inline constexpr kelvra_reflect::NamedPath QUALITY_LEVEL_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::ssao", "ScreenSpaceAmbientOcclusionQualityLevel");
extern const kelvra_reflect::ReflectTable QUALITY_LEVEL_TABLE;
extern const kelvra_reflect::ReflectTable SCREEN_SPACE_AMBIENT_OCCLUSION_TABLE;
}  // namespace ssao_reflect

}  // namespace kelvra_pbr::ssao

template <>
struct kelvra_reflect::TypePath<kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel>
    : NamedTypePath<kelvra_pbr::ssao::ssao_reflect::QUALITY_LEVEL_PATH> {};
KELVRA_REFLECT_LINK(kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel,
                    kelvra_pbr::ssao::ssao_reflect::QUALITY_LEVEL_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion,
                    kelvra_pbr::ssao::ssao_reflect::SCREEN_SPACE_AMBIENT_OCCLUSION_TABLE)
