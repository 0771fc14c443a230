/*
 * Converts a glTF material into a StandardMaterial and finds the image handles for its textures.
 * load_material picks the document's material or a default one and runs convert_material inside a
 * labeled asset scope. Core values come from the parsed document, extension values from raw JSON
 * that is parsed on request, where a missing or malformed value counts as absent and takes a
 * default. Texture references go through texture_handle, which chooses between the given
 * TextureFiles, a load by path and a labeled sub-asset. Unsupported UV sets and differing texture
 * transforms are logged, and the conversion goes on.
 */
#include "kelvra_gltf/loader/material.hpp"

#include "kelvra_gltf/label.hpp"
#include "kelvra_gltf/loader/buffers.hpp"
#include "kelvra_gltf/loader/data_uri.hpp"
#include "kelvra_gltf/loader/textures.hpp"

#include <fmt/format.h>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <platform/json/value.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_gltf::loader {

namespace {

constexpr std::string_view MATERIAL_TARGET = "kelvra_gltf::loader";

// The extension's value when it is a JSON object.
std::optional<platform::json::Value> material_extension_json(const platform::gltf::RawExtensions& extensions,
                                                      std::string_view name) {
  for (const platform::gltf::RawExtension& extension : extensions) {
    // The first entry with this name decides: if its text does not parse or is not an object, the
    // result is none and later entries are not tried.
    if (extension.name != name) continue;
    auto value = platform::json::parse(extension.json);
    if (!value || value->kind() != platform::json::Kind::Object) return std::nullopt;
    return std::move(*value);
  }
  return std::nullopt;
}

// None stands for both a missing member and one that is not a number, so callers choose the
// default with value_or.
std::optional<double> json_number_member(const platform::json::Value& object, std::string_view name) {
  const platform::json::Value* member = object.find(name);
  if (member == nullptr) return std::nullopt;
  const auto number = member->as_number();
  if (!number) return std::nullopt;
  return number->d;
}

std::string material_words(MaterialRef material) {
  if (material.material.name) return fmt::format("the material \"{}\"", *material.material.name);
  return "an unnamed material";
}

std::string material_index_words(MaterialRef material) {
  if (material.index) return fmt::format("index {}", *material.index);
  return "default";
}

// Two numbers of an array member, or the fallback when it is anything else.
std::array<float, 2> json_pair_member(const platform::json::Value& object, std::string_view name,
                                 std::array<float, 2> fallback) {
  const platform::json::Value* member = object.find(name);
  if (member == nullptr) return fallback;
  const auto items = member->as_array();
  // Exactly two items are needed, and one bad item drops the pair as a whole: [0.5] and [0.5, "a"]
  // both give the fallback, never a mix of file and fallback values.
  if (!items || items->size() != 2) return fallback;
  const auto x = (*items)[0].as_number();
  const auto y = (*items)[1].as_number();
  if (!x || !y) return fallback;
  return {static_cast<float>(x->d), static_cast<float>(y->d)};
}

// Dereferences info without a test, so it must hold a value; the callers in convert_material check
// that first.
kelvra_asset::Handle<kelvra_image::Image> material_texture_handle(const platform::gltf::Document& document,
                                                     const std::optional<platform::gltf::TextureInfo>& info,
                                                     kelvra_asset::LoadContext& context, TextureFiles* files) {
  return texture_handle(document, info->index, context, files);
}

// Builds the material field by field. The inverted flag affects only the choice of culled face;
// textures are requested through the given context.
StandardMaterial convert_material(const platform::gltf::Document& document, MaterialRef ref, bool inverted,
                                  kelvra_asset::LoadContext& context, TextureFiles* files) {
  const platform::gltf::Material& material = ref.material;
  const platform::gltf::PbrMetallicRoughness& pbr = material.pbr;
  StandardMaterial out;

  // StandardMaterial takes a single UV transform, and the base color texture supplies it. It has
  // to be settled before the metallic/roughness and emissive textures below, which are compared
  // with it.
  vecmath::Affine2 uv_transform = vecmath::Affine2::IDENTITY;
  if (pbr.base_color_texture) {
    out.base_color_channel = uv_channel(ref, "base color", pbr.base_color_texture->tex_coord);
    out.base_color_texture = material_texture_handle(document, pbr.base_color_texture, context, files);
    uv_transform = texture_transform(*pbr.base_color_texture).value_or(vecmath::Affine2::IDENTITY);
  }
  if (material.normal_texture) {
    out.normal_map_channel = uv_channel(ref, "normal map", material.normal_texture->tex_coord);
    out.normal_map_texture = material_texture_handle(document, material.normal_texture, context, files);
  }
  if (pbr.metallic_roughness_texture) {
    out.metallic_roughness_channel =
        uv_channel(ref, "metallic/roughness", pbr.metallic_roughness_texture->tex_coord);
    // This texture's own transform is not applied; the call only logs when it differs from the one
    // the material will use.
    warn_on_differing_texture_transforms(document, ref, *pbr.metallic_roughness_texture, uv_transform,
                                         "metallic/roughness");
    out.metallic_roughness_texture = material_texture_handle(document, pbr.metallic_roughness_texture, context, files);
  }
  if (material.occlusion_texture) {
    out.occlusion_channel = uv_channel(ref, "occlusion", material.occlusion_texture->tex_coord);
    out.occlusion_texture = material_texture_handle(document, material.occlusion_texture, context, files);
  }
  const std::array<float, 3> emissive = material.emissive_factor;
  if (material.emissive_texture) {
    out.emissive_channel = uv_channel(ref, "emissive", material.emissive_texture->tex_coord);
    warn_on_differing_texture_transforms(document, ref, *material.emissive_texture, uv_transform, "emissive");
    out.emissive_texture = material_texture_handle(document, material.emissive_texture, context, files);
  }

  // Each lookup yields none when the extension is absent or malformed, and the fields that depend
  // on it then take the defaults given below.
  const auto transmission = material_extension_json(material.extensions, "KHR_materials_transmission");
  const auto volume = material_extension_json(material.extensions, "KHR_materials_volume");
  const auto ior = material_extension_json(material.extensions, "KHR_materials_ior");
  const std::optional<ClearcoatExtension> clearcoat = ClearcoatExtension::parse(material);
  const std::optional<AnisotropyExtension> anisotropy = AnisotropyExtension::parse(material);
  const std::optional<SpecularExtension> specular = SpecularExtension::parse(material);
  const auto strength_object = material_extension_json(material.extensions, "KHR_materials_emissive_strength");
  // A missing strength counts as 1, which leaves the emissive factor unchanged.
  const float strength = static_cast<float>(
      (strength_object ? json_number_member(*strength_object, "emissiveStrength") : std::nullopt).value_or(1.0));
  // Presence alone switches lighting off; the extension's value is not looked at.
  const bool unlit = material.extension("KHR_materials_unlit") != nullptr;

  const std::array<float, 4>& base = pbr.base_color_factor;
  out.base_color = kelvra_color::LinearRgba{base[0], base[1], base[2], base[3]};
  out.uv_transform = uv_transform;
  // The strength scales the color and is also stored in the alpha slot: a factor of (1, 0.5, 0)
  // with strength 4 gives (4, 2, 0) and alpha 4.
  out.emissive = kelvra_color::LinearRgba{emissive[0] * strength, emissive[1] * strength, emissive[2] * strength,
                                          strength};
  out.emissive_exposure_weight = 0.0F;
  out.metallic = pbr.metallic_factor;
  out.perceptual_roughness = pbr.roughness_factor;
  out.flip_normal_map_y = false;
  out.depth_map = std::nullopt;
  switch (material.alpha_mode) {
    case platform::gltf::AlphaMode::Opaque: out.alpha_mode = kelvra_render::AlphaMode::Opaque{}; break;
    // The cutoff matters only in this mode; the other two drop it.
    case platform::gltf::AlphaMode::Mask: out.alpha_mode = kelvra_render::AlphaMode::mask(material.alpha_cutoff); break;
    case platform::gltf::AlphaMode::Blend: out.alpha_mode = kelvra_render::AlphaMode::Blend{}; break;
  }
  out.double_sided = material.double_sided;
  // A double-sided material culls nothing, whether inverted or not. Otherwise the inverted variant
  // culls front faces, as geometry with reversed winding needs for the same side to stay visible.
  if (material.double_sided) {
    out.cull_mode = std::nullopt;
  } else {
    out.cull_mode = inverted ? platform::gpu::Face::Front : platform::gpu::Face::Back;
  }
  out.unlit = unlit;
  // The factor is halved so that the glTF default of 1 lands on the neutral reflectance 0.5, the
  // same value used without the extension; a factor of 0.4 gives 0.2.
  out.reflectance = specular && specular->specular_factor ? static_cast<float>(*specular->specular_factor * 0.5) : 0.5F;
  if (specular && specular->specular_color_factor) {
    const auto& c = *specular->specular_color_factor;
    out.specular_tint =
        kelvra_color::LinearRgba{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1.0F};
  } else {
    out.specular_tint = kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F};
  }
  out.specular_transmission =
      transmission ? static_cast<float>(json_number_member(*transmission, "transmissionFactor").value_or(0.0)) : 0.0F;
  out.diffuse_transmission = 0.0F;
  // Infinity means light is not absorbed with distance. It applies both without the volume
  // extension and when the extension omits the distance, and it stays infinite in the cast to
  // float.
  constexpr double INF = std::numeric_limits<double>::infinity();
  out.thickness = volume ? static_cast<float>(json_number_member(*volume, "thicknessFactor").value_or(0.0)) : 0.0F;
  out.attenuation_distance =
      static_cast<float>(volume ? json_number_member(*volume, "attenuationDistance").value_or(INF) : INF);
  // White is set first and replaced only by a complete color, so a malformed attenuationColor
  // leaves no partly filled value.
  out.attenuation_color = kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F};
  if (volume) {
    if (const platform::json::Value* color = volume->find("attenuationColor")) {
      const auto items = color->as_array();
      // All three items are tested here because the block below dereferences as_number without
      // further checks. The array must hold exactly three, while SpecularExtension::parse also
      // accepts a longer one.
      if (items && items->size() == 3 && (*items)[0].as_number() && (*items)[1].as_number() &&
          (*items)[2].as_number()) {
        out.attenuation_color = kelvra_color::LinearRgba{static_cast<float>((*items)[0].as_number()->d),
                                                         static_cast<float>((*items)[1].as_number()->d),
                                                         static_cast<float>((*items)[2].as_number()->d), 1.0F};
      }
    }
  }
  // An index of refraction of 1.5 is used both without the extension and when its member is
  // missing.
  out.ior = ior ? static_cast<float>(json_number_member(*ior, "ior").value_or(1.5)) : 1.5F;
  out.clearcoat = clearcoat ? static_cast<float>(clearcoat->clearcoat_factor.value_or(0.0)) : 0.0F;
  out.clearcoat_perceptual_roughness =
      clearcoat ? static_cast<float>(clearcoat->clearcoat_roughness_factor.value_or(0.0)) : 0.0F;
  out.anisotropy_strength = anisotropy ? static_cast<float>(anisotropy->anisotropy_strength.value_or(0.0)) : 0.0F;
  out.anisotropy_rotation = anisotropy ? static_cast<float>(anisotropy->anisotropy_rotation.value_or(0.0)) : 0.0F;
  // From here on the values are fixed and do not depend on the document.
  out.depth_bias = 0.0F;
  out.parallax_depth_scale = 0.1F;
  out.max_parallax_layer_count = 16.0F;
  out.lightmap_exposure = 1.0F;
  out.parallax_mapping_method = kelvra_pbr::parallax::ParallaxMappingMethod::Occlusion{};
  out.opaque_render_method = kelvra_pbr::material::OpaqueRendererMethod::Auto;
  out.deferred_lighting_pass_id = 1;
  out.fog_enabled = true;
  return out;
}

}  // namespace

// An extension object without its members still gives a ClearcoatExtension, with both factors
// empty; convert_material then reads them as 0. None means there was no usable object at all.
std::optional<ClearcoatExtension> ClearcoatExtension::parse(const platform::gltf::Material& material) {
  const auto object = material_extension_json(material.extensions, "KHR_materials_clearcoat");
  if (!object) return std::nullopt;
  return ClearcoatExtension{json_number_member(*object, "clearcoatFactor"),
                            json_number_member(*object, "clearcoatRoughnessFactor")};
}

std::optional<SpecularExtension> SpecularExtension::parse(const platform::gltf::Material& material) {
  const auto object = material_extension_json(material.extensions, "KHR_materials_specular");
  if (!object) return std::nullopt;
  // The color starts out empty, so a bad color does not cost the factor: with "specularFactor" 0.4
  // and a two-item color, the result keeps 0.4 and has no color.
  SpecularExtension out{json_number_member(*object, "specularFactor"), std::nullopt};
  if (const platform::json::Value* color = object->find("specularColorFactor")) {
    const auto items = color->as_array();
    // Only the first three items are used, so a fourth one is ignored rather than rejected.
    if (items && items->size() >= 3) {
      const auto r = (*items)[0].as_number();
      const auto g = (*items)[1].as_number();
      const auto b = (*items)[2].as_number();
      if (r && g && b) out.specular_color_factor = std::array<double, 3>{r->d, g->d, b->d};
    }
  }
  return out;
}

// Strength and rotation are passed on as the file gives them, each empty when missing or not a
// number.
std::optional<AnisotropyExtension> AnisotropyExtension::parse(const platform::gltf::Material& material) {
  const auto object = material_extension_json(material.extensions, "KHR_materials_anisotropy");
  if (!object) return std::nullopt;
  return AnisotropyExtension{json_number_member(*object, "anisotropyStrength"),
                             json_number_member(*object, "anisotropyRotation")};
}

// Finds a texture reference inside an extension, such as a texture field of a clearcoat object.
// The index comes back only if the whole reference is well formed; it is not compared with the
// document's texture count, so the caller must do that.
std::optional<platform::gltf::Index> extension_texture_index(const platform::gltf::Material& material,
                                                            std::string_view extension, std::string_view field) {
  const auto object = material_extension_json(material.extensions, extension);
  if (!object) return std::nullopt;
  const platform::json::Value* info = object->find(field);
  if (info == nullptr || info->kind() != platform::json::Kind::Object) return std::nullopt;
  // A texture reference: a non-negative integer "index", an optional non-negative integer
  // "texCoord" and an optional "extensions" object.
  const auto is_index = [](const platform::json::Value* v) {
    if (v == nullptr) return false;
    const auto n = v->as_number();
    // The Unsigned kind rules out values such as -1 and 0.5, and the upper bound makes sure the
    // value fits the Index type.
    return n && n->kind == platform::json::NumberKind::Unsigned &&
           n->u <= std::numeric_limits<platform::gltf::Index>::max();
  };
  const platform::json::Value* index = info->find("index");
  if (!is_index(index)) return std::nullopt;
  // An absent texCoord is fine, but a bad one rejects the reference even when its index is good:
  // index 2 with texCoord -1 gives none.
  if (const platform::json::Value* tex_coord = info->find("texCoord"); tex_coord && !is_index(tex_coord))
    return std::nullopt;
  if (const platform::json::Value* extensions = info->find("extensions");
      extensions && extensions->kind() != platform::json::Kind::Object)
    return std::nullopt;
  // is_index has already bounded the value, so the cast loses no digits.
  return static_cast<platform::gltf::Index>(index->as_number()->u);
}

// Sets 0 and 1 map to the two channels. Any other, say 2, logs a warning and falls back to Uv0, so
// the texture is still used but with the first set of coordinates.
UvChannel uv_channel(MaterialRef material, std::string_view texture_kind, std::uint32_t tex_coord) {
  if (tex_coord == 0) return UvChannel::Uv0;
  if (tex_coord == 1) return UvChannel::Uv1;
  platform::log::warn(
      MATERIAL_TARGET,
      "Only 2 UV Channels are supported, but {} ({}) has the TEXCOORD attribute {} on texture kind "
      "{}, which will fallback to 0.",
      platform::log::escaped(material_words(material)), material_index_words(material), tex_coord,
      texture_kind);
  return UvChannel::Uv0;
}

// None means the texture has no transform object, which callers tell apart from an object whose
// members are all missing; the latter gives an identity transform.
std::optional<vecmath::Affine2> texture_transform(const platform::gltf::TextureInfo& info) {
  const auto object = material_extension_json(info.extensions, "KHR_texture_transform");
  if (!object) return std::nullopt;
  const std::array<float, 2> offset = json_pair_member(*object, "offset", {0.0F, 0.0F});
  const std::array<float, 2> scale = json_pair_member(*object, "scale", {1.0F, 1.0F});
  // The angle goes straight to cos and sin, so it is in radians.
  const float rotation = static_cast<float>(json_number_member(*object, "rotation").value_or(0.0));
  const float c = std::cos(rotation);
  const float s = std::sin(rotation);
  // The columns scale first, then rotate, then add the offset. With scale (2, 1), a rotation of
  // pi/2 and offset (0.5, 0), the point (1, 0) becomes (2, 0), then (0, -2), then (0.5, -2). The
  // minus sign sits in the first column because the rotation goes the other way from the usual
  // y-up matrix.
  return vecmath::Affine2(vecmath::Mat2::from_cols({scale[0] * c, -scale[0] * s}, {scale[1] * s, scale[1] * c}),
                          {offset[0], offset[1]});
}

void warn_on_differing_texture_transforms(const platform::gltf::Document& document, MaterialRef material,
                                          const platform::gltf::TextureInfo& info, const vecmath::Affine2& base,
                                          std::string_view texture_kind) {
  const std::optional<vecmath::Affine2> transform = texture_transform(info);
  // The comparison is exact. A texture that carries no transform, or the same one as the base
  // color, gives no message.
  if (!transform || *transform == base) return;
  // Null here means the index is out of range, while a non-null pointer may still lead to an empty
  // name; both cases end in the unnamed wording.
  const std::optional<std::string>* name =
      info.index < document.textures.size() ? &document.textures[info.index].name : nullptr;
  const std::string texture_text = name && *name ? fmt::format("its {} texture \"{}\"", texture_kind, **name)
                                                 : fmt::format("its unnamed {} texture", texture_kind);
  platform::log::warn(
      MATERIAL_TARGET,
      "Only texture transforms on base color textures are supported, but {} ({}) has a texture "
      "transform on {} (index {}), which will be ignored.",
      platform::log::escaped(material_words(material)), material_index_words(material),
      platform::log::escaped(texture_text), info.index);
}

// Every path returns a handle, even for a texture index beyond the document's list. The labeled
// handle is the common fallback, under the same label for each use of the texture.
kelvra_asset::Handle<kelvra_image::Image> texture_handle(const platform::gltf::Document& document,
                                                         std::size_t texture, kelvra_asset::LoadContext& context,
                                                         TextureFiles* files) {
  const std::string label = GltfAssetLabel(GltfAssetLabel::Texture{texture}).to_string();
  // When TextureFiles is given it decides alone: if its load yields nothing, the labeled handle is
  // returned and the uri below is not examined.
  if (files != nullptr) {
    if (auto handle = files->load(texture, context)) return std::move(*handle);
    return context.get_label_handle<kelvra_image::Image>(label);
  }
  const platform::gltf::Texture* gltf_texture =
      texture < document.textures.size() ? &document.textures[texture] : nullptr;
  // A missing texture, a texture without a source and a source out of range all leave this null
  // and lead to the labeled handle.
  const platform::gltf::Image* image = gltf_texture && gltf_texture->source && *gltf_texture->source < document.images.size()
                                           ? &document.images[*gltf_texture->source]
                                           : nullptr;
  if (image && image->uri) {
    std::string unescaped;
    const auto uri = decode_uri_view(*image->uri, "image", unescaped);
    // A data URI holds the picture itself and names no file, so it is left to the labeled handle.
    // Only another kind of uri is resolved against the path of the asset being loaded, and one
    // that does not resolve also falls through.
    if (uri && !DataUri::parse(*uri)) {
      if (auto path = context.asset_path().resolve_embed(*uri))
        return context.loader().load<kelvra_image::Image>(std::move(*path));
    }
  }
  return context.get_label_handle<kelvra_image::Image>(label);
}

kelvra_asset::Handle<StandardMaterial> load_material(const platform::gltf::Document& document,
                                                     std::optional<std::size_t> material, bool inverted,
                                                     kelvra_asset::LoadContext& context, TextureFiles* files) {
  // One shared material of default values serves each call that has no usable index.
  static const platform::base::NeverDestroyed<platform::gltf::Material> DEFAULT_MATERIAL;
  // An index out of range is treated like no index: 7 in a document with three materials yields
  // the default material under the default label.
  const bool known = material && *material < document.materials.size();
  const MaterialRef ref{known ? document.materials[*material] : DEFAULT_MATERIAL.get(), known ? material : std::nullopt};
  // The label includes the inverted flag, so the two variants of a material are separate
  // sub-assets and do not replace each other.
  const GltfAssetLabel label = ref.index ? GltfAssetLabel(GltfAssetLabel::Material{*ref.index, inverted})
                                         : GltfAssetLabel(GltfAssetLabel::DefaultMaterial{inverted});
  // The conversion itself has no failing path, so the error type is just an int.
  auto handle = context.labeled_asset_scope<StandardMaterial>(
      label.to_string(), [&](kelvra_asset::LoadContext& sub) -> platform::base::Expected<StandardMaterial, int> {
        // Textures are requested through the scope's own context, not the outer one.
        return convert_material(document, ref, inverted, sub, files);
      });
  return std::move(*handle);
}

}  // namespace kelvra_gltf::loader
