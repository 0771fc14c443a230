// Textures and their views: the checks of a texture descriptor against the device, textures made
// with contents, and views with every unset field resolved from their texture.

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

// The switch has no default, so a value cast from outside the enum falls through to "unknown"
// instead of running off the end of the function. resolve_view relies on this when it names an
// aspect in a message.
const char* detail::aspect_name(TextureAspect aspect) noexcept {
  switch (aspect) {
    case TextureAspect::All:
      return "All";
    case TextureAspect::StencilOnly:
      return "StencilOnly";
    case TextureAspect::DepthOnly:
      return "DepthOnly";
    case TextureAspect::Plane0:
      return "Plane0";
    case TextureAspect::Plane1:
      return "Plane1";
    case TextureAspect::Plane2:
      return "Plane2";
  }
  return "unknown";
}

namespace {

using detail::aspect_name;
using detail::checked_add;
using detail::checked_mul;

// "TEXTURE_COMPRESSION_ETC2, TEXTURE_COMPRESSION_BC": the feature names on one line.
std::string texture_feature_list(Features features) {
  // The first line of the text and whatever follows the last newline are treated as the wrapping
  // around the names and skipped. "F {\n  A,\n  B,\n}" gives "A, B": the lines between two
  // newlines lose their leading spaces and a trailing comma. Text with no newline, or just one,
  // gives an empty list.
  const auto text = debug_string(features);
  std::string list;
  std::size_t at = text.find('\n');
  while (at != std::string::npos) {
    const auto end = text.find('\n', at + 1);
    if (end == std::string::npos) break;
    auto line = text.substr(at + 1, end - at - 1);
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty() && line.back() == ',') line.pop_back();
    if (!list.empty()) list += ", ";
    list += line;
    at = end;
  }
  return list;
}

// The usages of TextureUsages by name, for messages.
std::string texture_usage_names(TextureUsages usage) {
  using U = TextureUsages;
  // The order of this table is the order of the names in a message, so COPY_DST with
  // STORAGE_BINDING reads "COPY_DST | STORAGE_BINDING". A bit that has no row here is left out of
  // the text, and a value made up of such bits alone reads "NONE"; a new usage needs a row.
  constexpr std::pair<U, const char*> NAMES[] = {
      {U::COPY_SRC, "COPY_SRC"},
      {U::COPY_DST, "COPY_DST"},
      {U::TEXTURE_BINDING, "TEXTURE_BINDING"},
      {U::STORAGE_BINDING, "STORAGE_BINDING"},
      {U::RENDER_ATTACHMENT, "RENDER_ATTACHMENT"},
      {U::STORAGE_ATOMIC, "STORAGE_ATOMIC"},
  };
  std::string names;
  for (const auto& [bit, name] : NAMES) {
    if (!contains(usage, bit)) continue;
    if (!names.empty()) names += " | ";
    names += name;
  }
  return names.empty() ? std::string("NONE") : names;
}

// The number of mips a chain of the size can have: floor(log2(largest dimension)) + 1.
std::uint32_t max_mips_of(TextureDimension dimension, const Extent3d& size) noexcept {
  // Array layers do not shrink along a mip chain, so the third extent counts for 3D textures
  // alone. A size of 256x64x512 has 9 mips as a 2D texture with 512 layers, but 10 as a 3D
  // texture.
  std::uint32_t largest = size.width;
  if (dimension != TextureDimension::D1) largest = std::max(largest, size.height);
  if (dimension == TextureDimension::D3) largest = std::max(largest, size.depth_or_array_layers);
  if (largest == 0) return 0;
  // bit_width is floor(log2(n)) + 1 for n above zero: 1 gives 1, 255 gives 8 and 256 gives 9.
  return static_cast<std::uint32_t>(std::bit_width(largest));
}

const char* texture_dimension_name(TextureDimension dimension) noexcept {
  switch (dimension) {
    case TextureDimension::D1:
      return "1D";
    case TextureDimension::D2:
      return "2D";
    case TextureDimension::D3:
      return "3D";
  }
  return "unknown";
}

}  // namespace

// Takes the limits rather than a device, so a size can be judged without one. The limits are
// inclusive. A dimension outside the enum passes the switch unjudged, which is why
// descriptor_problem refuses such a value before calling this.
std::optional<std::string> texture_size_problem(const TextureDescriptor& d, const Limits& limits) {
  const auto& size = d.size;
  // Zero is refused here for all dimensions, so the code after this check can count on at least
  // one texel and, for arrays, at least one layer.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) {
    return fmt::format("the size {}x{}x{} has a zero dimension", size.width, size.height,
                       size.depth_or_array_layers);
  }
  switch (d.dimension) {
    case TextureDimension::D1:
      if (size.width > limits.max_texture_dimension_1d) {
        return fmt::format("the width {} exceeds the limit max_texture_dimension_1d ({})", size.width,
                           limits.max_texture_dimension_1d);
      }
      break;
    case TextureDimension::D2:
      if (size.width > limits.max_texture_dimension_2d || size.height > limits.max_texture_dimension_2d) {
        return fmt::format("the size {}x{} exceeds the limit max_texture_dimension_2d ({})", size.width,
                           size.height, limits.max_texture_dimension_2d);
      }
      // For a 2D texture the third extent is the number of array layers and has a limit of its
      // own, unlike the depth of a 3D texture below, which shares the limit of the other two
      // extents.
      if (size.depth_or_array_layers > limits.max_texture_array_layers) {
        return fmt::format("the {} layers exceed the limit max_texture_array_layers ({})",
                           size.depth_or_array_layers, limits.max_texture_array_layers);
      }
      break;
    case TextureDimension::D3:
      if (size.width > limits.max_texture_dimension_3d || size.height > limits.max_texture_dimension_3d ||
          size.depth_or_array_layers > limits.max_texture_dimension_3d) {
        return fmt::format("the size {}x{}x{} exceeds the limit max_texture_dimension_3d ({})", size.width,
                           size.height, size.depth_or_array_layers, limits.max_texture_dimension_3d);
      }
      break;
  }
  return std::nullopt;
}

namespace {

// Answers the first problem found, or nothing when the descriptor may go to the back end. The
// order matters: later checks use what earlier ones have settled, such as a known dimension, a
// size without zeros and a format whose features the device has.
std::optional<std::string> descriptor_problem(const detail::DeviceState& device, const TextureDescriptor& d) {
  using U = TextureUsages;
  const auto& limits = device.limits;
  const auto& size = d.size;
  const auto format = d.format;
  const auto name = format_name(format);

  // An enum can hold any number of its underlying type, and the switches on the dimension have no
  // default. Refusing unknown values first keeps them out of those switches.
  if (d.dimension > TextureDimension::D3) {
    return fmt::format("the dimension {} is unknown", static_cast<unsigned>(d.dimension));
  }
  if (empty(d.usage)) return "the usage is empty";
  // Runs before the messages that list usages by name, since texture_usage_names can put no name
  // to an unknown bit. The number is printed in hexadecimal with its 0x prefix.
  if (!empty(d.usage & ~U::ALL))
    return fmt::format("the usage has unknown bits {:#x}", static_cast<std::uint32_t>(d.usage));
  const auto needed = required_features(format);
  // The message names just the missing features: of two needed features with one present, the
  // difference leaves the other.
  if (!device.features.contains(needed)) {
    return fmt::format("the format {} needs the feature {}, which the device lacks", name,
                       texture_feature_list(needed.difference(device.features)));
  }
  const auto features = detail::format_features(device, format);
  if (!contains(features.allowed_usages, d.usage)) {
    return fmt::format("the format {} does not allow the usage {}", name,
                       texture_usage_names(d.usage & ~features.allowed_usages));
  }
  // Must come before the mip check: with the zero sizes gone, max_mips_of answers at least 1 and
  // the range in its message is never empty.
  if (auto problem = texture_size_problem(d, limits)) return problem;
  if (d.dimension == TextureDimension::D1) {
    if (size.height != 1 || size.depth_or_array_layers != 1) {
      return fmt::format("a 1D texture needs a height and depth of 1, not {}x{}", size.height,
                         size.depth_or_array_layers);
    }
    // Needs its own check because max_mips_of goes by the width: a 1D texture 256 wide would
    // otherwise be allowed 9 mips.
    if (d.mip_level_count != 1) return fmt::format("a 1D texture has 1 mip, not {}", d.mip_level_count);
    if (d.sample_count != 1) return fmt::format("a 1D texture has 1 sample, not {}", d.sample_count);
  }
  const auto max_mips = max_mips_of(d.dimension, size);
  if (d.mip_level_count == 0 || d.mip_level_count > max_mips) {
    return fmt::format("the mip level count {} is outside 1..={} for the size {}x{}x{}", d.mip_level_count,
                       max_mips, size.width, size.height, size.depth_or_array_layers);
  }
  // A count of 0 also enters this branch, since it is not 1, and is refused by the list of counts
  // below. The limits on dimension, mips, layers and usages apply to multisampled textures alone.
  if (d.sample_count != 1) {
    if (d.sample_count != 2 && d.sample_count != 4 && d.sample_count != 8 && d.sample_count != 16) {
      return fmt::format("the sample count {} is not 1, 2, 4, 8 or 16", d.sample_count);
    }
    if (!features.sample_count_supported(d.sample_count)) {
      return fmt::format("the format {} does not support {} samples", name, d.sample_count);
    }
    if (d.dimension != TextureDimension::D2) return "a multisampled texture must be 2D";
    if (d.mip_level_count != 1)
      return fmt::format("a multisampled texture has 1 mip, not {}", d.mip_level_count);
    if (size.depth_or_array_layers != 1) {
      return fmt::format("a multisampled texture has 1 layer, not {}", size.depth_or_array_layers);
    }
    if (!contains(d.usage, U::RENDER_ATTACHMENT))
      return "a multisampled texture needs the usage RENDER_ATTACHMENT";
    if (contains(d.usage, U::STORAGE_BINDING))
      return "a multisampled texture cannot have the usage STORAGE_BINDING";
  }
  if (is_compressed(format)) {
    const auto [block_width, block_height] = block_dimensions(format);
    if (d.dimension == TextureDimension::D1)
      return fmt::format("the compressed format {} cannot be 1D", name);
    // Applies to the base level. With 4x4 blocks, 12x8 passes and 10x8 is refused. Smaller mips
    // may still end inside a block, such as the 6x4 mip of 12x8, and subresource_of rounds those
    // up.
    if (size.width % block_width != 0 || size.height % block_height != 0) {
      return fmt::format("the size {}x{} is not a multiple of the {}x{} blocks of {}", size.width,
                         size.height, block_width, block_height, name);
    }
  }
  if (is_depth_stencil_format(format) && d.dimension != TextureDimension::D2) {
    return fmt::format("the depth-stencil format {} must be 2D, not {}", name,
                       texture_dimension_name(d.dimension));
  }
  // resolve_view accepts a view format merely because it is in this list, so this is the place
  // where the list is held to formats that differ from the texture's in sRGB encoding at most.
  // Listing the texture's own format is allowed and changes nothing.
  for (const auto view_format : d.view_formats) {
    if (view_format != format && view_format != add_srgb_suffix(format) &&
        view_format != remove_srgb_suffix(format)) {
      return fmt::format("the view format {} is neither {} nor its sRGB or plain form",
                         format_name(view_format), name);
    }
  }
  return std::nullopt;
}

// An invalid texture carrying `problem`, raised as the error of `call`.
Texture invalid_texture(detail::DeviceState& device, std::shared_ptr<detail::TextureState> texture,
                        const char* call, const std::string& problem) {
  // Must run before the return, which moves the pointer away and leaves `texture` empty.
  detail::fail(*texture, device, call, "Texture", problem);
  return Texture(std::move(texture));
}

std::shared_ptr<detail::TextureState> new_texture_state(const std::shared_ptr<detail::DeviceState>& device,
                                                        const TextureDescriptor& descriptor) {
  // Built before any check, so a refused texture still has its label, device and descriptor, and
  // the handle given back can answer questions about them. The state holds its own copy of the
  // descriptor, which may therefore be a temporary of the caller.
  auto texture = std::make_shared<detail::TextureState>();
  texture->label = descriptor.label.value_or("");
  texture->device = device;
  texture->descriptor = descriptor;
  return texture;
}

// Asks the back end for the texture; an invalid one with the back end's error when it refuses.
bool create_raw_texture(detail::DeviceState& device, detail::TextureState& texture) {
  return detail::create_raw(texture, device, &detail::BackendDevice::create_texture);
}

// One upload of texture data: a mip of a layer (all depth slices for 3D).
struct SubresourceUpload {
  std::uint32_t mip = 0;
  std::uint32_t layer = 0;
  Extent3d size;  // in texels, whole blocks
  std::uint32_t bytes_per_row = 0;
  std::uint32_t rows_per_image = 0;
  std::uint64_t bytes = 0;
};

// The size of mip `level` of the texture in texels, rounded up to whole blocks; depth slices for
// 3D textures, else one layer.
SubresourceUpload subresource_of(const TextureDescriptor& d, std::uint32_t block_bytes, std::uint32_t mip,
                                 std::uint32_t layer) {
  const auto [block_width, block_height] = block_dimensions(d.format);
  // Halves the extent once per mip and stops at 1: 5 gives 5, 2, 1, 1. `mip` must stay below 32,
  // as a wider shift of a 32-bit value is undefined; max_mips_of never allows more than 32 mips,
  // so the last index is 31.
  const auto shrink = [&](std::uint32_t extent) { return std::max<std::uint32_t>(1, extent >> mip); };
  // Counts blocks, rounding up, in 64 bits so that adding the block size cannot wrap. Mip 1 of a
  // 20x12 texture with 4x4 blocks of 8 bytes is 10x6 texels, so 3x2 blocks: the size becomes 12x8,
  // a row has 24 bytes and the upload 48.
  const std::uint64_t width_blocks = (std::uint64_t{shrink(d.size.width)} + block_width - 1) / block_width;
  const std::uint64_t height_blocks =
      (std::uint64_t{shrink(d.size.height)} + block_height - 1) / block_height;
  const std::uint32_t depth = d.dimension == TextureDimension::D3 ? shrink(d.size.depth_or_array_layers) : 1;
  SubresourceUpload upload;
  upload.mip = mip;
  upload.layer = layer;
  // A valid descriptor keeps each dimension within 32 bits, so only the byte counts need 64.
  upload.size = {static_cast<std::uint32_t>(width_blocks * block_width),
                 static_cast<std::uint32_t>(height_blocks * block_height), depth};
  const std::uint64_t row_bytes = width_blocks * block_bytes;
  // Clamped rather than cut to its low 32 bits, so an oversized row cannot turn into a small one.
  upload.bytes_per_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_bytes, UINT32_MAX));
  upload.rows_per_image = static_cast<std::uint32_t>(height_blocks);
  // On overflow the count becomes the largest 64-bit number, so an image too big to count looks
  // huge to data_problem and not small.
  upload.bytes = checked_mul(row_bytes, height_blocks)
                     .and_then([&](std::uint64_t image) { return checked_mul(image, depth); })
                     .value_or(UINT64_MAX);
  return upload;
}

// What uploading `data_bytes` bytes into a new texture of the descriptor needs besides the
// descriptor itself: the usage COPY_DST, a format uploaded as a whole and enough bytes.
std::optional<std::string> data_problem(const TextureDescriptor& descriptor, std::size_t data_bytes) {
  // Expects a descriptor that descriptor_problem has passed. Of the three needs, the byte count
  // comes last because it divides the image into blocks of the size looked up just before.
  if (!contains(descriptor.usage, TextureUsages::COPY_DST))
    return "the usage lacks COPY_DST, which uploading needs";
  const auto block_bytes = block_copy_size(descriptor.format);
  if (!block_bytes)
    return fmt::format("the format {} cannot be uploaded as a whole", format_name(descriptor.format));
  // The slices of a 3D texture are already counted in the bytes of a mip, so they must not be
  // multiplied in again as layers.
  const std::uint32_t layers =
      descriptor.dimension == TextureDimension::D3 ? 1 : descriptor.size.depth_or_array_layers;
  // Every layer has the same mip chain: sum one chain, then scale by the layers.
  std::optional<std::uint64_t> chain = 0;
  // The loop also ends once a sum overflows and `chain` turns empty. For a 4x4 texture with 3 mips
  // and 4 bytes per texel the chain is 64 + 16 + 4 = 84 bytes, and with 6 layers the texture needs
  // 504.
  for (std::uint32_t mip = 0; mip < descriptor.mip_level_count && chain; ++mip) {
    chain = checked_add(*chain, subresource_of(descriptor, *block_bytes, mip, 0).bytes);
  }
  const auto needed = chain.and_then([&](std::uint64_t bytes) { return checked_mul(bytes, layers); });
  if (!needed) return fmt::format("the data holds {} bytes but the texture needs more than 2^64", data_bytes);
  if (*needed > data_bytes)
    return fmt::format("the data holds {} bytes but the texture needs {}", data_bytes, *needed);
  return std::nullopt;
}

}  // namespace

// ---- Textures ----------------------------------------------------------------------------------

Texture Device::create_texture(const TextureDescriptor& descriptor) const {
  // Hands back a Texture in every case; a refused one is marked invalid and its problem raised on
  // the device. The result of create_raw_texture can be ignored because the same handle is
  // returned whether or not the back end accepted it.
  auto& device = *state_;
  auto texture = new_texture_state(state_, descriptor);
  if (auto problem = descriptor_problem(device, descriptor)) {
    return invalid_texture(device, std::move(texture), "create_texture", *problem);
  }
  create_raw_texture(device, *texture);
  return Texture(std::move(texture));
}

// The data is read in the given order up to what the texture holds; bytes past that are ignored.
Texture Device::create_texture_with_data(const Queue& queue, const TextureDescriptor& descriptor,
                                         TextureDataOrder order, std::span<const std::uint8_t> data) const {
  constexpr const char* CALL = "create_texture_with_data";
  auto& device = *state_;
  auto texture = new_texture_state(state_, descriptor);
  if (auto problem = descriptor_problem(device, descriptor)) {
    return invalid_texture(device, std::move(texture), CALL, *problem);
  }
  // Compares identity: the queue must share this very device state. The uploads below go straight
  // to the back end of the device, so a queue of another device would have no part in them.
  if (queue.state() != state_.get())
    return invalid_texture(device, std::move(texture), CALL, "the queue is not the device's");
  if (auto problem = data_problem(descriptor, data.size())) {
    return invalid_texture(device, std::move(texture), CALL, *problem);
  }
  // Dereferenced in `upload` without a check, because data_problem has already refused formats
  // that have no such size.
  const auto block_bytes = block_copy_size(descriptor.format);
  const std::uint32_t layers =
      descriptor.dimension == TextureDimension::D3 ? 1 : descriptor.size.depth_or_array_layers;
  const std::uint32_t mips = descriptor.mip_level_count;
  if (!create_raw_texture(device, *texture)) return Texture(std::move(texture));

  // Shared by the calls of `upload`, so the order of those calls is the order in which the data is
  // read. The slices stay inside `data`: data_problem added up the same sizes, from the same
  // function, over the same mips and layers.
  std::uint64_t offset = 0;
  const auto upload = [&](std::uint32_t mip, std::uint32_t layer) {
    const auto part = subresource_of(descriptor, *block_bytes, mip, layer);
    const auto bytes = data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(part.bytes));
    offset += part.bytes;
    // The offset is 0 because `bytes` already starts at this part. Rows and images are packed
    // without padding, as subresource_of computed them.
    const TexelCopyBufferLayout layout{0, part.bytes_per_row, part.rows_per_image};
    std::optional<Error> failed;
    {
      // Held for the back end call alone and released before refuse is called. A failed write does
      // not end the loops: `offset` has moved on already, so the parts that follow still read
      // their own bytes.
      const std::scoped_lock lock(device.mutex);
      failed = device.backend->write_texture(*texture, mip, Origin3d{0, 0, layer}, TextureAspect::All, bytes, layout,
                                             part.size);
    }
    if (failed) detail::refuse(device, std::move(*failed));
  };
  // With 2 layers and 2 mips, LayerMajor reads layer 0 mip 0, layer 0 mip 1, layer 1 mip 0, layer
  // 1 mip 1. The other order reads mip 0 of both layers first, then mip 1 of both.
  if (order == TextureDataOrder::LayerMajor) {
    for (std::uint32_t layer = 0; layer < layers; ++layer) {
      for (std::uint32_t mip = 0; mip < mips; ++mip) upload(mip, layer);
    }
  } else {
    for (std::uint32_t mip = 0; mip < mips; ++mip) {
      for (std::uint32_t layer = 0; layer < layers; ++layer) upload(mip, layer);
    }
  }
  return Texture(std::move(texture));
}

// Runs create_texture itself inside the wrapper, so both forms apply the same checks and a new
// check belongs in descriptor_problem, not here.
Made<Texture> Device::try_create_texture(const TextureDescriptor& descriptor) const {
  return detail::made_or_reason<Texture>([&] { return create_texture(descriptor); });
}

Made<Texture> Device::try_create_texture_with_data(const Queue& queue, const TextureDescriptor& descriptor,
                                                   TextureDataOrder order, std::span<const std::uint8_t> data) const {
  return detail::made_or_reason<Texture>([&] { return create_texture_with_data(queue, descriptor, order, data); });
}

// Refers into the state the handles share, so the reference is good as long as something keeps
// that state alive.
const TextureDescriptor& Texture::descriptor() const { return state_->descriptor; }
TextureFormat Texture::format() const noexcept { return state_->descriptor.format; }

// Does nothing for an invalid texture, raises a validation error for one that belongs to a
// surface, and ignores a second call. It is const because it changes the shared state and not the
// handle; other handles to the texture see it destroyed too.
void Texture::destroy() const {
  auto& texture = *state_;
  if (!texture.valid()) return;
  auto& device = *texture.device;
  if (texture.from_surface) {
    (void)detail::validation_error(
        device, fmt::format("destroy: {} belongs to a surface; present it or drop it instead",
                            detail::describe_object("Texture", texture.label)));
    return;
  }
  // The flag is tested and set under one lock, so of two threads calling destroy just one reaches
  // the back end. view_problem reads the flag under the same mutex.
  const std::scoped_lock lock(device.mutex);
  if (texture.destroyed) return;
  texture.destroyed = true;
  device.backend->destroy_texture(texture);
}

// ---- Views -------------------------------------------------------------------------------------

const char* view_dimension_name(TextureViewDimension dimension) noexcept {
  switch (dimension) {
    case TextureViewDimension::D1:
      return "D1";
    case TextureViewDimension::D2:
      return "D2";
    case TextureViewDimension::D2Array:
      return "D2Array";
    case TextureViewDimension::Cube:
      return "Cube";
    case TextureViewDimension::CubeArray:
      return "CubeArray";
    case TextureViewDimension::D3:
      return "D3";
  }
  return "unknown";
}

namespace {

// Fills the view's fields from the descriptor and the texture; answers what is wrong, if anything.
std::optional<std::string> resolve_view(const detail::DeviceState& device,
                                        const detail::TextureState& texture, const TextureViewDescriptor& d,
                                        detail::TextureViewState& view) {
  using D = TextureViewDimension;
  // Works in two halves: first the fields are filled with given or default values, then the filled
  // view is checked. The defaults may therefore be out of range for a moment, and `view` keeps
  // them even when a problem is answered.
  const auto& t = texture.descriptor;
  const std::uint32_t texture_layers = t.dimension == TextureDimension::D3 ? 1 : t.size.depth_or_array_layers;
  // Answers 0 when the base lies at or past the end, where a plain subtraction would wrap: 4 mips
  // from base 6 would become 4294967294. The 0 is then refused by the range checks below.
  const auto remaining = [](std::uint32_t total, std::uint32_t base) {
    return base < total ? total - base : 0;
  };

  view.format = d.format.value_or(t.format);
  view.usage = d.usage.value_or(t.usage);
  view.aspect = d.aspect;
  view.base_mip_level = d.base_mip_level;
  view.mip_level_count = d.mip_level_count.value_or(remaining(t.mip_level_count, d.base_mip_level));
  view.base_array_layer = d.base_array_layer;
  if (d.dimension) {
    view.dimension = *d.dimension;
  } else {
    switch (t.dimension) {
      case TextureDimension::D1:
        view.dimension = D::D1;
        break;
      case TextureDimension::D3:
        view.dimension = D::D3;
        break;
      case TextureDimension::D2:
        // One layer makes a D2 view, anything else a D2Array, and a cube must be asked for by
        // name. A texture with 6 layers gives a D2Array by default, but a D2 view when the base
        // layer is 5, as one layer is left.
        view.dimension = d.array_layer_count.value_or(remaining(texture_layers, d.base_array_layer)) == 1
                             ? D::D2
                             : D::D2Array;
        break;
    }
  }
  // The view types that show one layer default to a count of 1 and not to the rest of the texture:
  // a D2 view at base layer 3 of 6 gets 1 layer, where a D2Array gets 3.
  const bool single_layer = view.dimension == D::D1 || view.dimension == D::D2 || view.dimension == D::D3;
  view.array_layer_count =
      d.array_layer_count.value_or(single_layer ? 1 : remaining(texture_layers, d.base_array_layer));

  if (view.format != t.format &&
      std::find(t.view_formats.begin(), t.view_formats.end(), view.format) == t.view_formats.end()) {
    return fmt::format("the format {} is neither the texture's ({}) nor one of its view formats",
                       format_name(view.format), format_name(t.format));
  }
  if (!has_aspect(t.format, view.aspect)) {
    return fmt::format("the format {} has no aspect {}", format_name(t.format), aspect_name(view.aspect));
  }
  // Added in 64 bits: a base of 4294967295 and a count of 2 would wrap to 1 in 32 bits and pass.
  // The end is exclusive, so base 1 with count 3 needs a texture of at least 4 mips. The layers
  // below follow the same rule.
  const auto mip_end = std::uint64_t{view.base_mip_level} + view.mip_level_count;
  if (view.mip_level_count == 0 || mip_end > t.mip_level_count) {
    return fmt::format("the mips {}..{} lie outside the texture's {} mips", view.base_mip_level, mip_end,
                       t.mip_level_count);
  }
  const auto layer_end = std::uint64_t{view.base_array_layer} + view.array_layer_count;
  if (view.array_layer_count == 0 || layer_end > texture_layers) {
    return fmt::format("the layers {}..{} lie outside the texture's {} layers", view.base_array_layer,
                       layer_end, texture_layers);
  }
  if (view.dimension > D::D3) {
    return fmt::format("the dimension {} is unknown", static_cast<unsigned>(view.dimension));
  }
  const auto* dimension = view_dimension_name(view.dimension);
  switch (view.dimension) {
    case D::D1:
      if (t.dimension != TextureDimension::D1)
        return fmt::format("a D1 view needs a 1D texture, not {}", texture_dimension_name(t.dimension));
      break;
    case D::D3:
      if (t.dimension != TextureDimension::D3)
        return fmt::format("a D3 view needs a 3D texture, not {}", texture_dimension_name(t.dimension));
      break;
    case D::D2:
    case D::D2Array:
    case D::Cube:
    case D::CubeArray:
      if (t.dimension != TextureDimension::D2) {
        return fmt::format("a {} view needs a 2D texture, not {}", dimension,
                           texture_dimension_name(t.dimension));
      }
      break;
  }
  // Still needed after the defaults, as a descriptor can name a D2 view and a count of 2 together.
  if (single_layer && view.array_layer_count != 1) {
    return fmt::format("a {} view has exactly 1 layer, not {}", dimension, view.array_layer_count);
  }
  if (view.dimension == D::Cube || view.dimension == D::CubeArray) {
    if (view.dimension == D::Cube && view.array_layer_count != 6) {
      return fmt::format("a Cube view has 6 layers, not {}", view.array_layer_count);
    }
    if (view.dimension == D::CubeArray) {
      // A count of 0 would divide evenly but was refused with the layer range above, so 6, 12 and
      // so on remain.
      if (view.array_layer_count % 6 != 0) {
        return fmt::format("a CubeArray view has a multiple of 6 layers, not {}", view.array_layer_count);
      }
      if (!contains(device.downlevel.flags, DownlevelFlags::CUBE_ARRAY_TEXTURES)) {
        return "a CubeArray view needs the downlevel flag CUBE_ARRAY_TEXTURES";
      }
    }
    if (t.size.width != t.size.height) {
      return fmt::format("a {} view needs a square texture, not {}x{}", dimension, t.size.width,
                         t.size.height);
    }
  }
  if (empty(view.usage)) return "the usage is empty";
  if (!contains(t.usage, view.usage)) {
    return fmt::format("the usage {} is not part of the texture's usage",
                       texture_usage_names(view.usage & ~t.usage));
  }
  // With the texture's own format this check is not needed: the view's usages are part of the
  // texture's, and descriptor_problem allowed those for that format. Another format may allow
  // less, so it is asked again.
  if (view.format != t.format) {
    const auto allowed = detail::format_features(device, view.format).allowed_usages;
    if (!contains(allowed, view.usage)) {
      return fmt::format("the format {} does not allow the usage {}", format_name(view.format),
                         texture_usage_names(view.usage & ~allowed));
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Why `texture` gives no view of the descriptor, filling `view` as far as it is resolved.
std::optional<std::string> view_problem(const detail::TextureState& texture,
                                        const TextureViewDescriptor& descriptor,
                                        detail::TextureViewState& view) {
  // Comes first, so that a texture whose creation failed is reported as invalid and not by
  // whatever its unchecked descriptor would lead to in resolve_view.
  if (!texture.valid())
    return fmt::format("{} is invalid", detail::describe_object("Texture", texture.label));
  auto& device = *texture.device;
  bool destroyed = false;
  {
    const std::scoped_lock lock(device.mutex);
    destroyed = texture.destroyed;
  }
  if (destroyed) return fmt::format("{} is destroyed", detail::describe_object("Texture", texture.label));
  return resolve_view(device, texture, descriptor, view);
}

}  // namespace

TextureView Texture::create_view(const TextureViewDescriptor& descriptor) const {
  auto& device = *state_->device;
  auto view = std::make_shared<detail::TextureViewState>();
  view->label = descriptor.label.value_or("");
  // The view shares ownership of the texture's state, so the state outlives the last Texture
  // handle while a view remains. It is set before the checks, which lets an invalid view still
  // name its texture.
  view->texture = state_;
  if (const std::optional<std::string> problem = view_problem(*state_, descriptor, *view)) {
    detail::fail(*view, device, "create_view", "TextureView", *problem);
    return TextureView(std::move(view));
  }
  detail::create_raw(*view, device, &detail::BackendDevice::create_texture_view);
  return TextureView(std::move(view));
}

Made<TextureView> Texture::try_create_view(const TextureViewDescriptor& descriptor) const {
  return detail::made_or_reason<TextureView>([&] { return create_view(descriptor); });
}

Texture TextureView::texture() const { return Texture(state_->texture); }

// The resolved format, not the optional one of the descriptor. When creation stopped before the
// fields were resolved, this is the value a new view state starts with.
TextureFormat TextureView::format() const noexcept { return state_->format; }

TextureViewDimension TextureView::dimension() const noexcept { return state_->dimension; }

}  // namespace platform::gpu
