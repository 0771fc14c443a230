#include "kelvra_gltf/loader/textures.hpp"

#include "kelvra_gltf/loader/buffers.hpp"
#include "kelvra_gltf/loader/data_uri.hpp"
#include "kelvra_gltf/loader/gltf_loader.hpp"
#include "kelvra_gltf/loader/image_settings_transform.hpp"
#include "kelvra_gltf/loader/material.hpp"

#include <fmt/format.h>
#include <kelvra_image/image_format.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/log/log.hpp>
#include <platform/log/repeated_warnings.hpp>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

using Resolved = platform::base::Expected<ImageOrPath, GltfError>;

// One texture's use of a picture: the settings its own image is made with.
struct TextureUse {
  std::size_t texture = 0;
  bool is_srgb = true;
  ImageSamplerDescriptor sampler;
};

// The same error for every texture of `uses`.
std::vector<Resolved> fail_all(std::span<const TextureUse> uses, const GltfError& error) {
  std::vector<Resolved> out;
  out.reserve(uses.size());
  for (std::size_t i = 0; i < uses.size(); ++i) out.emplace_back(Unexpected(error));
  return out;
}

// A decoded PNG or JPEG in the colour space of a texture: the two 8-bit RGBA formats differ by it,
// and every other layout the decoder gives is the same either way.
void set_colour_space(kelvra_image::Image& image, bool is_srgb) {
  using platform::gpu::TextureFormat;
  TextureFormat& format = image.texture_descriptor.format;
  if (format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Rgba8Unorm)
    format = is_srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
}

// Decodes the picture `bytes` of image `image_index` once for all the textures of `uses` (at least
// one), and gives each its own image with its colour space and sampler, in the order of `uses`.
// A KTX2 file, whose format choice depends on the colour space, is read once per colour space.
std::vector<Resolved> decode_picture(const TextureInputs& inputs, std::size_t image_index,
                                     std::span<const std::uint8_t> bytes, std::string mime_type,
                                     std::span<const TextureUse> uses) {
  const kelvra_image::ImageType type = kelvra_image::ImageType::mime_type(std::move(mime_type));
  // The pixels are charged from the picture's header before any of them is decoded or allocated.
  const auto size = kelvra_image::Image::decoded_byte_count(bytes, type);
  if (!size) return fail_all(uses, GltfError(GltfError::ImageError{size.error()}));
  if (*size > kelvra_image::Image::MAX_DECODED_BYTES)
    return fail_all(uses, GltfError(GltfError::ImageOverLimit{image_index, *size,
                                                              kelvra_image::Image::MAX_DECODED_BYTES}));
  const auto format = type.to_image_format();
  const bool per_colour_space = format && *format == kelvra_image::ImageFormat::Ktx2;
  // Counted as the image data of each decode, the rule the image loader's own limit counts by: the
  // textures of one decode share its pixels. Held until the decode shows which decodes give an
  // image: a failed one's charge goes back then, and all of them on any other way out.
  bool decodes_space[2] = {false, false};
  for (const TextureUse& use : uses) decodes_space[per_colour_space && !use.is_srgb ? 1 : 0] = true;
  platform::gltf::ByteBudget::Charge charged;
  for (const bool decodes : decodes_space) {
    if (!decodes) continue;
    std::optional<platform::gltf::ByteBudget::Charge> one = inputs.budget.hold(*size, 1);
    if (!one) return fail_all(uses, image_over_budget(image_index, *size, inputs.budget.remaining()));
    charged.absorb(std::move(*one));
  }
  // What the decode holds beside the pixels while it runs (a PNG's image data joined when it is
  // split over chunks), charged for the decode alone.
  std::optional<platform::gltf::ByteBudget::Charge> working;
  if (const std::uint64_t bytes_aside = kelvra_image::Image::decode_working_bytes(bytes, type); bytes_aside > 0) {
    working = inputs.budget.hold(bytes_aside, 1);
    if (!working) return fail_all(uses, image_over_budget(image_index, *size + bytes_aside, inputs.budget.remaining()));
  }

  const auto decode = [&](bool is_srgb) {
    return kelvra_image::Image::from_buffer(bytes, type, inputs.supported_compressed_formats, is_srgb,
                                            kelvra_image::image::ImageSampler{}, inputs.settings.load_materials);
  };
  using Decoded = platform::base::Expected<kelvra_image::Image, kelvra_image::image::TextureError>;
  // The decode of each colour space (one for a PNG or JPEG).
  std::optional<Decoded> decoded[2];
  for (const TextureUse& use : uses) {
    const std::size_t space = per_colour_space && !use.is_srgb ? 1 : 0;
    if (!decoded[space]) decoded[space] = decode(use.is_srgb);
  }
  working.reset();
  bool failed[2] = {false, false};

  std::vector<Resolved> out;
  out.reserve(uses.size());
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const TextureUse& use = uses[i];
    const std::size_t space = per_colour_space && !use.is_srgb ? 1 : 0;
    Decoded& picture = *decoded[space];
    if (!picture) {
      out.emplace_back(Unexpected(GltfError(GltfError::ImageError{picture.error()})));
      if (!failed[space]) charged.release(*size);
      failed[space] = true;
      continue;
    }
    // Every texture of the decode shares its pixels; its own settings lie beside them.
    kelvra_image::Image image = *picture;
    if (!per_colour_space) set_colour_space(image, use.is_srgb);
    image.sampler = kelvra_image::image::ImageSampler::descriptor(use.sampler);
    out.emplace_back(ImageOrPath{ImageOrPath::Image{std::move(image), GltfAssetLabel::Texture{use.texture}}});
  }
  charged.keep();  // the images made: given back by the step if it fails, else kept with them
  return out;
}

// The image of texture `texture`, or the error of a texture that is not in the file or has none.
platform::base::Expected<std::size_t, GltfError> texture_source(const platform::gltf::Document& document,
                                                                std::size_t texture) {
  if (texture >= document.textures.size())
    return Unexpected(malformed_texture_file(fmt::format("texture {} is not in the file", texture)));
  const platform::gltf::Texture& gltf_texture = document.textures[texture];
  if (!gltf_texture.source || *gltf_texture.source >= document.images.size())
    return Unexpected(malformed_texture_file(fmt::format("texture {} has no image", texture)));
  return *gltf_texture.source;
}

TextureUse texture_use(const TextureInputs& inputs, std::size_t texture) {
  return {texture, !inputs.linear.contains(texture),
          inputs.settings.override_sampler
              ? inputs.default_sampler
              : texture_sampler(inputs.document, inputs.document.textures[texture], inputs.default_sampler)};
}

// Resolves image `image_index` for every texture of `uses` (each names it as its source), in the
// order of `uses`: a picture inside the file is decoded once for all of them.
std::vector<Resolved> resolve_picture(const TextureInputs& inputs, std::size_t image_index,
                                      std::span<const TextureUse> uses) {
  const platform::gltf::Document& document = inputs.document;
  const platform::gltf::Image& image = document.images[image_index];
  if (image.buffer_view) {
    const std::size_t view_index = *image.buffer_view;
    const platform::gltf::BufferView* view =
        view_index < document.buffer_views.size() ? &document.buffer_views[view_index] : nullptr;
    const std::optional<std::span<const std::uint8_t>> block =
        view && view->buffer < inputs.buffers.size() ? std::optional(inputs.buffers[view->buffer])
                                                     : std::nullopt;
    if (!block || view->byte_offset > block->size() || view->byte_length > block->size() - view->byte_offset) {
      return fail_all(uses, malformed_texture_file(fmt::format(
                                "image {} lies outside the bytes read for its buffer (buffer view {})", image_index,
                                view_index)));
    }
    const std::span<const std::uint8_t> bytes = block->subspan(view->byte_offset, view->byte_length);
    return decode_picture(inputs, image_index, bytes, image.mime_type.value_or(""), uses);
  }
  if (!image.uri) return fail_all(uses, malformed_texture_file(fmt::format("image {} has no source", image_index)));

  // The text is read where the document holds it; only a URI with escapes is decoded into a copy,
  // charged while it is held.
  std::optional<platform::gltf::ByteBudget::Charge> text_charge;
  if (uri_has_escapes(*image.uri) && !(text_charge = inputs.budget.hold(image.uri->size() + 1, 1))) {
    return fail_all(uses, GltfError::OverBudget{fmt::format("the URI of image {}", image_index),
                                                image.uri->size() + 1, inputs.budget.remaining()});
  }
  std::string unescaped;
  const auto uri = decode_uri_view(*image.uri, fmt::format("image {}", image_index), unescaped);
  if (!uri) return fail_all(uses, uri.error());
  if (const std::optional<DataUri> data = DataUri::parse(*uri)) {
    std::string mime_type = image.mime_type ? *image.mime_type : std::string(data->mime_type);
    if (!data->base64) {
      // The payload is the text itself.
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data->data.data()),
                                                data->data.size());
      return decode_picture(inputs, image_index, bytes, std::move(mime_type), uses);
    }
    // The decoded picture is charged before it is made and given back once its pixels are; the
    // escaped text's copy goes as soon as it is decoded.
    const std::uint64_t bound = data->decoded_bound();
    std::optional<platform::gltf::ByteBudget::Charge> decoded_charge = inputs.budget.hold(bound, 1);
    if (!decoded_charge) {
      return fail_all(uses, GltfError::OverBudget{fmt::format("the data of image {}", image_index), bound,
                                                  inputs.budget.remaining()});
    }
    auto bytes = data->decode();
    std::string().swap(unescaped);
    text_charge.reset();
    if (!bytes) return fail_all(uses, GltfError(GltfError::Base64Decode{ComponentError::from(bytes.error())}));
    return decode_picture(inputs, image_index, *bytes, std::move(mime_type), uses);
  }
  auto path = inputs.gltf_path.resolve_embed(*uri);
  if (!path) return fail_all(uses, GltfError(GltfError::InvalidImageUri{std::string(*uri), path.error()}));
  std::vector<Resolved> out;
  out.reserve(uses.size());
  for (const TextureUse& use : uses) out.emplace_back(ImageOrPath{ImageOrPath::Path{*path, use.is_srgb, use.sampler}});
  return out;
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
  auto image_index = texture_source(inputs.document, texture);
  if (!image_index) return Unexpected(std::move(image_index).error());
  const TextureUse use = texture_use(inputs, texture);
  return std::move(resolve_picture(inputs, *image_index, std::span(&use, 1)).front());
}

platform::base::Expected<LoadedTextures, GltfError> load_textures(const TextureInputs& inputs,
                                                                 kelvra_asset::LoadContext& context,
                                                                 const kelvra_tasks::TaskPool& pool) {
  // What the step charged goes back if it fails: the images it made go with it. Its own picture
  // tasks are all that charge the budget meanwhile.
  platform::gltf::ByteBudget::Scope charged(inputs.budget);
  LoadedTextures out(context);
  const std::size_t count = inputs.document.textures.size();
  if (count == 1) {
    Resolved resolved = resolve_texture(inputs, 0);
    if (!resolved) return Unexpected(std::move(resolved).error());
    out.process_loaded_texture(0, std::move(*resolved), context);
    charged.keep();
    return out;
  }
  if (count == 0) return out;

  // The textures by picture, pictures in the order their first texture comes: each picture is
  // resolved (and decoded) once for all the textures that use it.
  std::vector<std::optional<Resolved>> results(count);
  std::vector<std::size_t> pictures;
  std::vector<std::vector<TextureUse>> uses;
  platform::base::HashMap<std::size_t, std::size_t> slot_of_picture;
  for (std::size_t t = 0; t < count; ++t) {
    auto image_index = texture_source(inputs.document, t);
    if (!image_index) {
      results[t].emplace(Unexpected(std::move(image_index).error()));
      continue;
    }
    const auto [found, added] = slot_of_picture.try_emplace(*image_index, pictures.size());
    if (added) {
      pictures.push_back(*image_index);
      uses.emplace_back();
    }
    uses[found->second].push_back(texture_use(inputs, t));
  }
  using PictureResults = std::vector<Resolved>;
  std::vector<PictureResults> by_picture;
  if (pictures.size() == 1) {
    by_picture.push_back(resolve_picture(inputs, pictures[0], uses[0]));
  } else if (!pictures.empty()) {
    by_picture = pool.scope<PictureResults>([&](const kelvra_tasks::Scope<PictureResults>& scope) {
      for (std::size_t p = 0; p < pictures.size(); ++p) {
        scope.spawn_on_pool([&inputs, &pictures, &uses, p] { return resolve_picture(inputs, pictures[p], uses[p]); });
      }
    });
  }
  for (std::size_t p = 0; p < by_picture.size(); ++p) {
    for (std::size_t i = 0; i < uses[p].size(); ++i) results[uses[p][i].texture].emplace(std::move(by_picture[p][i]));
  }
  by_picture.clear();

  // A malformed file fails whichever texture shows it, before anything is added to the load.
  for (std::optional<Resolved>& result : results) {
    if (!*result && fails_import(result->error())) return Unexpected(std::move(*result).error());
  }
  out.images.reserve(count);
  platform::log::RepeatedWarnings warnings(TEXTURES_TARGET, "textures");
  for (std::size_t t = 0; t < count; ++t) {
    Resolved& result = *results[t];
    if (!result) {
      std::string message = result.error().to_string();
      std::string line = fmt::format("Error loading glTF texture: {}", message);
      warnings.add(std::move(message), std::move(line));
      continue;
    }
    out.process_loaded_texture(t, std::move(*result), context);
  }
  charged.keep();
  return out;
}

platform::base::Expected<LoadedTextures, GltfError> load_textures(const TextureInputs& inputs,
                                                                 kelvra_asset::LoadContext& context) {
  return load_textures(inputs, context, kelvra_tasks::IoTaskPool::get());
}

}  // namespace kelvra_gltf::loader
