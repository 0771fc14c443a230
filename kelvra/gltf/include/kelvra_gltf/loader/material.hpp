#pragma once

// The material step of a glTF import: a glTF material (or the default material of primitives that
// name none) becomes a labelled `StandardMaterial`, and the small readers it stands on: texture
// references, UV channels, the texture-transform check and the material extension readers.
//
// Warnings (target "kelvra_gltf::loader") name the material as `the material "{name}"` or "an
// unnamed material", with "index {n}" or "default".

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <platform/gltf/document.hpp>
#include <platform/vecmath/affine.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvra_gltf::loader {

using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::UvChannel;

class TextureFiles;

// A material of the document with its index, or the default material (no index).
struct MaterialRef {
  const platform::gltf::Material& material;
  std::optional<std::size_t> index;
};

// "KHR_materials_clearcoat": the factors only (its textures are not imported).
struct ClearcoatExtension {
  std::optional<double> clearcoat_factor;
  std::optional<double> clearcoat_roughness_factor;

  // None when the material has no such extension or its value is not a JSON object; a member that
  // is not a JSON number is absent.
  [[nodiscard]] static std::optional<ClearcoatExtension> parse(const platform::gltf::Material& material);
};

// "KHR_materials_specular": the factors only.
struct SpecularExtension {
  std::optional<double> specular_factor;
  // The first three numbers of "specularColorFactor" when it is an array of at least three whose
  // first three are numbers.
  std::optional<std::array<double, 3>> specular_color_factor;

  [[nodiscard]] static std::optional<SpecularExtension> parse(const platform::gltf::Material& material);
};

// "KHR_materials_anisotropy": strength and rotation (its texture feeds the linear texture set).
struct AnisotropyExtension {
  std::optional<double> anisotropy_strength;
  std::optional<double> anisotropy_rotation;

  [[nodiscard]] static std::optional<AnisotropyExtension> parse(const platform::gltf::Material& material);
};

// The texture index of the texture reference `field` inside the material's extension `extension`;
// none, silently, when any piece is missing or the value does not read as a texture reference.
[[nodiscard]] std::optional<platform::gltf::Index> extension_texture_index(const platform::gltf::Material& material,
                                                                          std::string_view extension,
                                                                          std::string_view field);

// texCoord 0 gives `Uv0`, 1 `Uv1`; any other value `Uv0` with the warning "Only 2 UV Channels are
// supported, but {material} ({index}) has the TEXCOORD attribute {n} on texture kind {kind}, which
// will fallback to 0."
[[nodiscard]] UvChannel uv_channel(MaterialRef material, std::string_view texture_kind, std::uint32_t tex_coord);

// The transform of a texture reference's "KHR_texture_transform": scale (sx, sy), then rotation by
// -r, then offset: linear columns (sx cos r, -sx sin r) and (sy sin r, sy cos r), translation the
// offset. Absent members take offset (0, 0), rotation 0, scale (1, 1); a malformed member counts as
// absent. None without the extension (or when its value is not a JSON object).
[[nodiscard]] std::optional<vecmath::Affine2> texture_transform(const platform::gltf::TextureInfo& info);

// Warns "Only texture transforms on base color textures are supported, but {material} ({index})
// has a texture transform on {texture} (index {t}), which will be ignored." when `info` carries a
// transform that differs, number for number, from `base` (the material's uv transform).
void warn_on_differing_texture_transforms(const platform::gltf::Document& document, MaterialRef material,
                                          const platform::gltf::TextureInfo& info, const vecmath::Affine2& base,
                                          std::string_view texture_kind);

// The image handle of texture `texture`: the label handle of "Texture{t}" for a picture inside the
// file (buffer view or data URI), else the handle of a deferred load of its file. With the import's
// `files` that load is `TextureFiles::load` (the texture's colour space and sampler, a dependency of
// the glTF file's load too), and a texture they do not hold (a URI the texture step refused) gets
// the label handle, which receives no image; without them the URI is resolved against the glTF
// file's path and loaded plainly (one that does not resolve gets the label handle). The handle is a
// dependency of `context`.
[[nodiscard]] kelvra_asset::Handle<kelvra_image::Image> texture_handle(const platform::gltf::Document& document,
                                                                      std::size_t texture,
                                                                      kelvra_asset::LoadContext& context,
                                                                      TextureFiles* files = nullptr);

// Builds the `StandardMaterial` of material `material` (none: the document's default material)
// inside the labelled scope of "Material{n}" (" (inverted)" for the copy that culls front faces)
// or "DefaultMaterial" (" (inverted)" likewise), and answers its handle. Its texture handles come
// from `texture_handle` with `files`. Never fails.
kelvra_asset::Handle<StandardMaterial> load_material(const platform::gltf::Document& document,
                                                     std::optional<std::size_t> material, bool inverted,
                                                     kelvra_asset::LoadContext& context,
                                                     TextureFiles* files = nullptr);

}  // namespace kelvra_gltf::loader
