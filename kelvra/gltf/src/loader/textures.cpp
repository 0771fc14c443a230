#include "kelvra_gltf/loader/textures.hpp"

#include "kelvra_gltf/loader/buffers.hpp"
#include "kelvra_gltf/loader/data_uri.hpp"
#include "kelvra_gltf/loader/gltf_loader.hpp"
#include "kelvra_gltf/loader/image_settings_transform.hpp"
#include "kelvra_gltf/loader/material.hpp"
#include "kelvra_gltf/loader/repeated_warnings.hpp"

#include <fmt/format.h>
#include <kelvra_image/image_format.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/log/log.hpp>

#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kelvra_gltf::loader {

namespace {

using kelvra_image::image::ImageAddressMode;
using kelvra_image::image::ImageFilterMode;
using platform::base::Unexpected;

constexpr std::string_view TEXTURES_TARGET = "kelvra_gltf::loader";

GltfError malformed_texture_file(std::string message) {
  std::string debug = fmt::format("MalformedTexture({:?})", message);
  return GltfError(GltfError::Gltf{ComponentError(std::move(message), std::move(debug))});
}

std::optional<ImageAddressMode> gltf_address_mode(std::uint32_t wrap) {
  switch (wrap) {
    case 33071: return ImageAddressMode::ClampToEdge;
    case 33648: return ImageAddressMode::MirrorRepeat;
    case 10497: return ImageAddressMode::Repeat;
    default: return std::nullopt;
  }
}

GltfError image_over_budget(std::size_t image, std::uint64_t bytes, std::uint64_t remaining) {
  return GltfError::OverBudget{fmt::format("the decoded pixels of image {}", image), bytes, remaining};
}

platform::base::Expected<ImageOrPath, GltfError> decode_picture(const TextureInputs& inputs, std::size_t texture,
                                                                std::size_t image_index,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::string mime_type, bool is_srgb,
                                                                ImageSamplerDescriptor sampler) {
  const kelvra_image::ImageType type = kelvra_image::ImageType::mime_type(std::move(mime_type));
  // The pixels are charged from the picture's header before any of them is decoded or allocated.
  const auto size = kelvra_image::Image::decoded_byte_count(bytes, type);
  if (!size) return Unexpected(GltfError(GltfError::ImageError{size.error()}));
  if (*size > kelvra_image::Image::MAX_DECODED_BYTES)
    return Unexpected(
        GltfError(GltfError::ImageOverLimit{image_index, *size, kelvra_image::Image::MAX_DECODED_BYTES}));
  // Counted as the image's data, the rule the image loader's own limit counts by.
  if (!inputs.budget.charge(*size, 1))
    return Unexpected(image_over_budget(image_index, *size, inputs.budget.remaining()));
  auto image = kelvra_image::Image::from_buffer(bytes, type, inputs.supported_compressed_formats, is_srgb,
                                                kelvra_image::image::ImageSampler::descriptor(std::move(sampler)),
                                                inputs.settings.load_materials);
  if (!image) return Unexpected(GltfError(GltfError::ImageError{std::move(image).error()}));
  return ImageOrPath{ImageOrPath::Image{std::move(*image), GltfAssetLabel::Texture{texture}}};
}

}  // namespace

void TextureFiles::add(std::size_t texture, ImageOrPath::Path path) { paths_.insert_or_assign(texture, std::move(path)); }

const ImageOrPath::Path* TextureFiles::find(std::size_t texture) const noexcept {
  const auto found = paths_.find(texture);
  return found == paths_.end() ? nullptr : &found->second;
}

std::optional<kelvra_asset::Handle<kelvra_image::Image>> TextureFiles::load(std::size_t texture,
                                                                           kelvra_asset::LoadContext& context) {
  const ImageOrPath::Path* path = find(texture);
  if (path == nullptr) return std::nullopt;
  auto handle = context.loader()
                    .with_transform(image_settings_transform(path->is_srgb, path->sampler))
                    .load<kelvra_image::Image>(path->path);
  file_->add_dependency(handle.id().untyped());
  return handle;
}

void LoadedTextures::process_loaded_texture(std::size_t texture, ImageOrPath resolved,
                                            kelvra_asset::LoadContext& context) {
  if (auto* image = std::get_if<ImageOrPath::Image>(&resolved.value)) {
    images.push_back(
        context.add_labeled_asset<kelvra_image::Image>(image->label.to_string(), std::move(image->image)));
    return;
  }
  files.add(texture, std::move(std::get<ImageOrPath::Path>(resolved.value)));
}

ImageSamplerDescriptor import_default_sampler(const GltfLoaderSettings& settings, const GltfLoader& loader) {
  if (settings.default_sampler) return *settings.default_sampler;
  return loader.default_sampler()->get();
}

ImageSamplerDescriptor texture_sampler(const platform::gltf::Document& document,
                                       const platform::gltf::Texture& texture,
                                       const ImageSamplerDescriptor& default_sampler) {
  ImageSamplerDescriptor out = default_sampler;
  const platform::gltf::Sampler fallback;
  const platform::gltf::Sampler& sampler =
      texture.sampler && *texture.sampler < document.samplers.size() ? document.samplers[*texture.sampler] : fallback;
  // A wrap value the format does not define keeps the default's mode.
  if (auto mode = gltf_address_mode(sampler.wrap_s)) out.address_mode_u = *mode;
  if (auto mode = gltf_address_mode(sampler.wrap_t)) out.address_mode_v = *mode;
  if (default_sampler.anisotropy_clamp != 1) return out;
  if (sampler.mag_filter) {
    if (*sampler.mag_filter == 9728) out.mag_filter = ImageFilterMode::Nearest;
    if (*sampler.mag_filter == 9729) out.mag_filter = ImageFilterMode::Linear;
  }
  if (sampler.min_filter) {
    const auto set = [&](ImageFilterMode min, ImageFilterMode mipmap) {
      out.min_filter = min;
      out.mipmap_filter = mipmap;
    };
    using enum ImageFilterMode;
    switch (*sampler.min_filter) {
      case 9728: set(Nearest, Nearest); break;
      case 9729: set(Linear, Nearest); break;
      case 9984: set(Nearest, Nearest); break;
      case 9985: set(Linear, Nearest); break;
      case 9986: set(Nearest, Linear); break;
      case 9987: set(Linear, Linear); break;
      default: break;
    }
  }
  return out;
}

LinearTextures get_linear_textures(const platform::gltf::Document& document) {
  LinearTextures out;
  for (const platform::gltf::Material& material : document.materials) {
    if (material.normal_texture) out.insert(material.normal_texture->index);
    if (material.occlusion_texture) out.insert(material.occlusion_texture->index);
    if (material.pbr.metallic_roughness_texture) out.insert(material.pbr.metallic_roughness_texture->index);
    if (auto index = extension_texture_index(material, "KHR_materials_anisotropy", "anisotropyTexture"))
      out.insert(*index);
  }
  return out;
}

platform::base::Expected<ImageOrPath, GltfError> resolve_texture(const TextureInputs& inputs, std::size_t texture) {
  const platform::gltf::Document& document = inputs.document;
  if (texture >= document.textures.size())
    return Unexpected(malformed_texture_file(fmt::format("texture {} is not in the file", texture)));
  const platform::gltf::Texture& gltf_texture = document.textures[texture];
  if (!gltf_texture.source || *gltf_texture.source >= document.images.size())
    return Unexpected(malformed_texture_file(fmt::format("texture {} has no image", texture)));
  const std::size_t image_index = *gltf_texture.source;
  const platform::gltf::Image& image = document.images[image_index];

  const bool is_srgb = !inputs.linear.contains(texture);
  ImageSamplerDescriptor sampler = inputs.settings.override_sampler
                                       ? inputs.default_sampler
                                       : texture_sampler(document, gltf_texture, inputs.default_sampler);

  if (image.buffer_view) {
    const std::size_t view_index = *image.buffer_view;
    const platform::gltf::BufferView* view =
        view_index < document.buffer_views.size() ? &document.buffer_views[view_index] : nullptr;
    const std::optional<std::span<const std::uint8_t>> block =
        view && view->buffer < inputs.buffers.size() ? std::optional(inputs.buffers[view->buffer])
                                                     : std::nullopt;
    if (!block || view->byte_offset > block->size() || view->byte_length > block->size() - view->byte_offset) {
      return Unexpected(malformed_texture_file(
          fmt::format("image {} lies outside the bytes read for its buffer (buffer view {})", image_index, view_index)));
    }
    const std::span<const std::uint8_t> bytes = block->subspan(view->byte_offset, view->byte_length);
    return decode_picture(inputs, texture, image_index, bytes, image.mime_type.value_or(""), is_srgb,
                          std::move(sampler));
  }
  if (!image.uri) return Unexpected(malformed_texture_file(fmt::format("image {} has no source", image_index)));

  auto uri = decode_uri(*image.uri, fmt::format("image {}", image_index));
  if (!uri) return Unexpected(std::move(uri).error());
  if (const std::optional<DataUri> data = DataUri::parse(*uri)) {
    auto bytes = data->decode();
    if (!bytes) return Unexpected(GltfError(GltfError::Base64Decode{ComponentError::from(bytes.error())}));
    std::string mime_type = image.mime_type ? *image.mime_type : std::string(data->mime_type);
    return decode_picture(inputs, texture, image_index, *bytes, std::move(mime_type), is_srgb, std::move(sampler));
  }
  auto path = inputs.gltf_path.resolve_embed(*uri);
  if (!path) return Unexpected(GltfError(GltfError::InvalidImageUri{std::move(*uri), path.error()}));
  return ImageOrPath{ImageOrPath::Path{std::move(*path), is_srgb, std::move(sampler)}};
}

platform::base::Expected<LoadedTextures, GltfError> load_textures(const TextureInputs& inputs,
                                                                 kelvra_asset::LoadContext& context,
                                                                 const kelvra_tasks::TaskPool& pool) {
  using Resolved = platform::base::Expected<ImageOrPath, GltfError>;
  LoadedTextures out(context);
  const std::size_t count = inputs.document.textures.size();
  if (count == 1) {
    Resolved resolved = resolve_texture(inputs, 0);
    if (!resolved) return Unexpected(std::move(resolved).error());
    out.process_loaded_texture(0, std::move(*resolved), context);
    return out;
  }
  if (count == 0) return out;

  std::vector<Resolved> results = pool.scope<Resolved>([&](const kelvra_tasks::Scope<Resolved>& scope) {
    for (std::size_t t = 0; t < count; ++t) {
      scope.spawn_on_pool([&inputs, t] { return resolve_texture(inputs, t); });
    }
  });
  // A malformed file fails whichever texture shows it, before anything is added to the load.
  for (Resolved& result : results) {
    if (!result && fails_import(result.error())) return Unexpected(std::move(result).error());
  }
  out.images.reserve(count);
  RepeatedWarnings warnings(TEXTURES_TARGET, "textures");
  for (std::size_t t = 0; t < count; ++t) {
    if (!results[t]) {
      std::string message = results[t].error().to_string();
      std::string line = fmt::format("Error loading glTF texture: {}", message);
      warnings.add(std::move(message), std::move(line));
      continue;
    }
    out.process_loaded_texture(t, std::move(*results[t]), context);
  }
  return out;
}

platform::base::Expected<LoadedTextures, GltfError> load_textures(const TextureInputs& inputs,
                                                                 kelvra_asset::LoadContext& context) {
  return load_textures(inputs, context, kelvra_tasks::IoTaskPool::get());
}

}  // namespace kelvra_gltf::loader
