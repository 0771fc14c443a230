#pragma once

// The texture step of a glTF import. Pictures inside the file (a buffer view or a data URI) are
// decoded during the load and added as the labelled sub-assets "Texture{n}"; pictures in files of
// their own are resolved to the paths and image settings (colour space, sampler) of the nested
// loads that the materials start when they use them (`TextureFiles`). With more than one texture
// the decoding runs in parallel on the IO task pool; results are handled in texture order.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_gltf/label.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_gltf/loader/gltf_loader_settings.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_sampler.hpp>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

namespace kelvra_tasks {
class TaskPool;
}  // namespace kelvra_tasks

namespace kelvra_gltf::loader {

class GltfLoader;

using kelvra_image::image::CompressedFormatSupport;
using kelvra_image::image::ImageSamplerDescriptor;

// The indices of the textures whose pictures hold linear data (normal, occlusion,
// metallic-roughness and anisotropy textures), decoded without the sRGB transfer.
using LinearTextures = platform::base::HashSet<std::size_t>;

// What one texture resolved to.
struct ImageOrPath {
  // The picture was inside the file and is decoded; `label` is `GltfAssetLabel::Texture` of the
  // texture's index.
  struct Image {
    kelvra_image::Image image;
    GltfAssetLabel label;
  };
  // The picture is a file of its own, for the image loader.
  struct Path {
    kelvra_asset::AssetPath path;
    bool is_srgb = true;
    ImageSamplerDescriptor sampler;
  };
  std::variant<Image, Path> value;
};

// The textures of one import whose pictures are files of their own, by texture index, with the
// image settings of their loads. A file's nested load is started only when a material asks for its
// texture (`load`, through `texture_handle`), so every load the import starts has a material that
// keeps its handle: a texture used by no material, or only by an extension the import does not
// read, starts none. Each load is also a dependency of the glTF file's own load, which is loaded
// with its dependencies only once the pictures its materials use are.
class TextureFiles {
 public:
  // `file` is the glTF file's load context; it must outlive this value.
  explicit TextureFiles(kelvra_asset::LoadContext& file) noexcept : file_(&file) {}

  void add(std::size_t texture, ImageOrPath::Path path);
  // The file of texture `texture`, or null when its picture is not a file of its own (or was refused).
  [[nodiscard]] const ImageOrPath::Path* find(std::size_t texture) const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return paths_.size(); }

  // The handle of texture `texture`'s file, a deferred nested load through `context` (a
  // material's) with `image_settings_transform` of the texture's `is_srgb` and sampler, recorded as
  // a dependency of `context` and of the file's load; none when the texture has no file here. Asked
  // again (by another material, or for another texture of the same file) it gives the same asset.
  [[nodiscard]] std::optional<kelvra_asset::Handle<kelvra_image::Image>> load(std::size_t texture,
                                                                             kelvra_asset::LoadContext& context);

 private:
  kelvra_asset::LoadContext* file_;
  platform::base::HashMap<std::size_t, ImageOrPath::Path> paths_;
};

// What the texture step gives the rest of the import.
struct LoadedTextures {
  explicit LoadedTextures(kelvra_asset::LoadContext& file) noexcept : files(file) {}

  // The "Texture{n}" handles of the pictures inside the file, in texture order (a skipped texture
  // has none), held until the import ends.
  std::vector<kelvra_asset::Handle<kelvra_image::Image>> images;
  // The textures whose pictures are files of their own; no load of them is started here.
  TextureFiles files;

  // Adds a decoded image under its label's text and appends its handle to `images`, or keeps a
  // path in `files` under `texture`.
  void process_loaded_texture(std::size_t texture, ImageOrPath resolved, kelvra_asset::LoadContext& context);
};

// The sampler every texture of one import starts from: the settings' `default_sampler`, else a
// copy of the loader's shared default, taken under its lock.
[[nodiscard]] ImageSamplerDescriptor import_default_sampler(const GltfLoaderSettings& settings,
                                                            const GltfLoader& loader);

// The sampler of `texture`: `default_sampler` with the address modes u and v of the texture's
// glTF sampler (wrapS, wrapT; REPEAT without a sampler), and its filters only when the default's
// anisotropy clamp is 1 (magFilter gives the magnification filter, minFilter the minification and
// mipmap filters; an absent filter keeps the default's). A sampler index past the document counts
// as no sampler.
[[nodiscard]] ImageSamplerDescriptor texture_sampler(const platform::gltf::Document& document,
                                                     const platform::gltf::Texture& texture,
                                                     const ImageSamplerDescriptor& default_sampler);

// The textures some material uses as normal, occlusion, metallic-roughness or anisotropy texture
// ("anisotropyTexture" of "KHR_materials_anisotropy"). Every other texture is decoded as sRGB.
[[nodiscard]] LinearTextures get_linear_textures(const platform::gltf::Document& document);

// What every texture of one import reads, shared read-only by the texture tasks (the budget is
// charged atomically).
struct TextureInputs {
  const platform::gltf::Document& document;
  platform::gltf::BufferBlocks buffers;
  const LinearTextures& linear;
  const kelvra_asset::AssetPath& gltf_path;
  CompressedFormatSupport supported_compressed_formats;
  const ImageSamplerDescriptor& default_sampler;
  const GltfLoaderSettings& settings;
  platform::gltf::ByteBudget& budget;
};

// Resolves texture `texture` (an index into the document's textures); reads no files. Errors:
// - `Base64Decode` for a data URI that does not decode;
// - `ImageError` for a picture that does not decode (or whose media type the decoder does not
//   know);
// - `ImageOverLimit` for a picture whose decoded size (read from its header by
//   `Image::decoded_byte_count`) is more than one image may take, `Image::MAX_DECODED_BYTES`;
// - `OverBudget` for a picture whose decoded size, charged to the budget before any pixel is
//   decoded, does not fit the byte budget: "the decoded pixels of image {i} would exceed the load's
//   memory budget: it takes {n} bytes, and the load may still hold {remaining} bytes";
// - `InvalidImageUri` for a file URI that does not resolve against the glTF file's path;
// - `Gltf` for a malformed file: a texture without an image, an image buffer view whose range
//   lies outside the bytes read for its buffer, a URI that is not UTF-8 once percent-decoded.
//   These, and `OverBudget`, fail the load on either path of the texture step (`fails_import`):
//   a file the budget refuses in part is refused, never loaded without the part.
// A data URI image takes the glTF image's declared MIME type when it has one, else its own.
[[nodiscard]] platform::base::Expected<ImageOrPath, GltfError> resolve_texture(const TextureInputs& inputs,
                                                                               std::size_t texture);
// The same step under its other name.
[[nodiscard]] inline platform::base::Expected<ImageOrPath, GltfError> load_image(const TextureInputs& inputs,
                                                                                 std::size_t texture) {
  return resolve_texture(inputs, texture);
}

// Whether a texture's error fails the whole import even when the file has several textures.
[[nodiscard]] inline bool fails_import(const GltfError& error) noexcept {
  return error.kind() == GltfError::Kind::Gltf || error.kind() == GltfError::Kind::OverBudget;
}

// The texture step, on `pool` (the import passes the IO task pool). One texture: resolved on the
// calling task, its error fails the step. Otherwise one pool task per texture inside a scope; the
// results come back in texture order, whatever order they finished in, and each error is logged
// as the warning "Error loading glTF texture: {}" and the texture skipped, except for the errors
// `fails_import` names, which fail the step. Textures that fail alike are said in one warning,
// ending " ({n} textures in all)" (`RepeatedWarnings`). A panic inside a task is raised again here.
[[nodiscard]] platform::base::Expected<LoadedTextures, GltfError> load_textures(const TextureInputs& inputs,
                                                                             kelvra_asset::LoadContext& context,
                                                                             const kelvra_tasks::TaskPool& pool);
// As above on the IO task pool, which must exist.
[[nodiscard]] platform::base::Expected<LoadedTextures, GltfError> load_textures(const TextureInputs& inputs,
                                                                             kelvra_asset::LoadContext& context);

}  // namespace kelvra_gltf::loader
