#pragma once

// Reflection of the standard material types (crate "kelvra_pbr"; short path and ident the type
// name):
//
// - `StandardMaterial`: the struct "kelvra_pbr::pbr_material::StandardMaterial" of 41 fields, the
//   record's fields in declaration order without `cull_mode`. `cull_mode` is invisible to every
//   reflected view (no name, no index, not in the type information, dynamic copies, comparison or
//   apply); the reflected clone copies the whole record and the debug text is the record's own
//   (`StandardMaterial::debug`: all 42 fields, `cull_mode` between `double_sided` and `unlit`).
//   - `from_reflect` takes any struct view: the default record, then each field the source has
//     under the same name and that its type converts; everything else keeps the default, unknown
//     names are ignored, so `cull_mode` is always back-face culling. A field given as an enum value
//     naming a variant its type does not declare (also deeper down: the handle inside "Some")
//     counts as one that does not convert and keeps the default: the field types' own conversions
//     stop the program on such a name, which only the text reader refuses before them.
//   - `try_apply`: the source's fields in its order, each onto the field of its name; the first
//     error is answered and the fields applied before it stay changed; another kind is
//     MismatchedKinds. Structural equality against a struct of exactly 41 fields; no hash.
// - `UvChannel`: the enum "kelvra_pbr::pbr_material::UvChannel" of the unit variants `Uv0`, `Uv1`.
//   Equal only to a concrete value of the same variant; generic enum hash; debug text the name.
// - `ParallaxMappingMethod`: the enum "kelvra_pbr::parallax::ParallaxMappingMethod": unit
//   `Occlusion`, struct variant `Relief { max_steps: u32 }`. Own equality, generic enum hash,
//   reflected enum debug text ("Relief { max_steps: 8 }"). Switching to `Relief` reads
//   "max_steps" by name (MissingEnumField ("Relief", "max_steps"), MismatchedTypes to "u32").
// - Both enums: an unknown variant name is UnknownVariant in `try_apply` and stops the program in
//   `from_reflect` (the engine's rule for enums: scene text never gets there, the reader refuses
//   the name first).
// - `ForwardDecal`: the empty struct "kelvra_pbr::decal::forward::ForwardDecal": any struct gives
//   the marker, every source field is ignored; debug text the type path; no default registered.
// - `apply` of any of them stops the program with the error text for a source `try_apply`
//   refuses, the value left as `try_apply` left it.
//
// Registrations, each with a start-up node: pointer views, conversion, then the default (not for
// `ForwardDecal`). `StandardMaterial` registers its field types in first-appearance order: Color,
// UvChannel, Option<Handle<Image>> (and with it Handle<Image>), LinearRgba, f32, bool, AlphaMode,
// ParallaxMappingMethod (and u32), OpaqueRendererMethod, u8, Affine2.
// `register_standard_material_asset_reflect` adds the asset-level data (`ReflectAsset`,
// `ReflectHandle`) for the renderer's root plugin.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_pbr/decal/forward.hpp"
#include "kelvra_pbr/material/opaque_renderer_method_reflect.hpp"
#include "kelvra_pbr/parallax.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_color/reflect/color.hpp>
#include <kelvra_color/reflect/linear_rgba.hpp>
#include <kelvra_image/reflect/image.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/alpha_reflect.hpp>

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace kelvra_pbr::pbr_material {

KELVRA_REFLECT_STRUCT(StandardMaterial, KELVRA_NAMED_PATH("kelvra_pbr::pbr_material", "StandardMaterial"),
                      Traits::Default | Traits::Clone, field("base_color", &StandardMaterial::base_color),
                      field("base_color_channel", &StandardMaterial::base_color_channel),
                      field("base_color_texture", &StandardMaterial::base_color_texture),
                      field("emissive", &StandardMaterial::emissive),
                      field("emissive_exposure_weight", &StandardMaterial::emissive_exposure_weight),
                      field("emissive_channel", &StandardMaterial::emissive_channel),
                      field("emissive_texture", &StandardMaterial::emissive_texture),
                      field("perceptual_roughness", &StandardMaterial::perceptual_roughness),
                      field("metallic", &StandardMaterial::metallic),
                      field("metallic_roughness_channel", &StandardMaterial::metallic_roughness_channel),
                      field("metallic_roughness_texture", &StandardMaterial::metallic_roughness_texture),
                      field("reflectance", &StandardMaterial::reflectance),
                      field("specular_tint", &StandardMaterial::specular_tint),
                      field("diffuse_transmission", &StandardMaterial::diffuse_transmission),
                      field("specular_transmission", &StandardMaterial::specular_transmission),
                      field("thickness", &StandardMaterial::thickness), field("ior", &StandardMaterial::ior),
                      field("attenuation_distance", &StandardMaterial::attenuation_distance),
                      field("attenuation_color", &StandardMaterial::attenuation_color),
                      field("normal_map_channel", &StandardMaterial::normal_map_channel),
                      field("normal_map_texture", &StandardMaterial::normal_map_texture),
                      field("flip_normal_map_y", &StandardMaterial::flip_normal_map_y),
                      field("occlusion_channel", &StandardMaterial::occlusion_channel),
                      field("occlusion_texture", &StandardMaterial::occlusion_texture),
                      field("clearcoat", &StandardMaterial::clearcoat),
                      field("clearcoat_perceptual_roughness", &StandardMaterial::clearcoat_perceptual_roughness),
                      field("anisotropy_strength", &StandardMaterial::anisotropy_strength),
                      field("anisotropy_rotation", &StandardMaterial::anisotropy_rotation),
                      field("double_sided", &StandardMaterial::double_sided),
                      field("unlit", &StandardMaterial::unlit),
                      field("fog_enabled", &StandardMaterial::fog_enabled),
                      field("alpha_mode", &StandardMaterial::alpha_mode),
                      field("depth_bias", &StandardMaterial::depth_bias),
                      field("depth_map", &StandardMaterial::depth_map),
                      field("parallax_depth_scale", &StandardMaterial::parallax_depth_scale),
                      field("parallax_mapping_method", &StandardMaterial::parallax_mapping_method),
                      field("max_parallax_layer_count", &StandardMaterial::max_parallax_layer_count),
                      field("lightmap_exposure", &StandardMaterial::lightmap_exposure),
                      field("opaque_render_method", &StandardMaterial::opaque_render_method),
                      field("deferred_lighting_pass_id", &StandardMaterial::deferred_lighting_pass_id),
                      field("uv_transform", &StandardMaterial::uv_transform))

namespace standard_material_reflect {

inline constexpr kelvra_reflect::NamedPath UV_CHANNEL_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::pbr_material", "UvChannel");

extern const kelvra_reflect::ReflectTable STANDARD_MATERIAL_TABLE;
extern const kelvra_reflect::ReflectTable UV_CHANNEL_TABLE;

// Registers `StandardMaterial` and `Handle<StandardMaterial>` in the app's type registry and adds
// `ReflectAsset` to the material's registration and `ReflectHandle` to the handle's. Stops the
// program when the app has no type registry.
void register_standard_material_asset_reflect(kelvra_app::App& app);

}  // namespace standard_material_reflect

using standard_material_reflect::register_standard_material_asset_reflect;

}  // namespace kelvra_pbr::pbr_material

namespace kelvra_pbr::parallax::parallax_reflect {

inline constexpr kelvra_reflect::NamedPath PARALLAX_MAPPING_METHOD_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::parallax", "ParallaxMappingMethod");

extern const kelvra_reflect::ReflectTable PARALLAX_MAPPING_METHOD_TABLE;

}  // namespace kelvra_pbr::parallax::parallax_reflect

namespace kelvra_pbr::decal::forward {

KELVRA_REFLECT_STRUCT(ForwardDecal, KELVRA_NAMED_PATH("kelvra_pbr::decal::forward", "ForwardDecal"),
                      Traits::Clone)

namespace forward_decal_reflect {
extern const kelvra_reflect::ReflectTable FORWARD_DECAL_TABLE;
}  // namespace forward_decal_reflect

}  // namespace kelvra_pbr::decal::forward

template <>
struct kelvra_reflect::TypePath<kelvra_pbr::pbr_material::UvChannel>
    : NamedTypePath<kelvra_pbr::pbr_material::standard_material_reflect::UV_CHANNEL_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_pbr::parallax::ParallaxMappingMethod>
    : NamedTypePath<kelvra_pbr::parallax::parallax_reflect::PARALLAX_MAPPING_METHOD_PATH> {};

KELVRA_REFLECT_LINK(kelvra_pbr::pbr_material::StandardMaterial,
                    kelvra_pbr::pbr_material::standard_material_reflect::STANDARD_MATERIAL_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::pbr_material::UvChannel,
                    kelvra_pbr::pbr_material::standard_material_reflect::UV_CHANNEL_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::parallax::ParallaxMappingMethod,
                    kelvra_pbr::parallax::parallax_reflect::PARALLAX_MAPPING_METHOD_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::decal::forward::ForwardDecal,
                    kelvra_pbr::decal::forward::forward_decal_reflect::FORWARD_DECAL_TABLE)
