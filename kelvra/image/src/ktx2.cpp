/*
 * Reads a KTX2 container into an Image, or computes from its header how many bytes the decoded
 * levels take. Both entry points parse the container first and map its format, where a "requires
 * transcoding" error is not a failure but a request that selects a conversion. The full read then
 * gathers the level bytes under a shared budget, checks each level's size against the header,
 * picks the final format, tests it against the device's support and joins the levels into one
 * buffer. The later steps rely on the earlier checks, so their order matters.
 */
#include "kelvra_image/ktx2.hpp"

#include "kelvra_image/ktx2_format.hpp"

#include <platform/gpu/format.hpp>
#include <platform/ktx2/ktx2.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_image::ktx2 {

namespace {

namespace gpu = platform::gpu;
namespace container = platform::ktx2;
using image::TextureError;
using platform::base::Unexpected;
using Kind = TextureError::Kind;

constexpr std::uint32_t SCHEME_NONE = 0;
constexpr std::uint32_t SCHEME_ZSTANDARD = 2;
// What all levels of one file may hold together, decoded or copied.
constexpr std::uint64_t LEVEL_BUDGET = std::uint64_t{512} << 20U;

// Returns the bare error wrapper, so functions with different Expected value types can all return
// it directly.
Unexpected<TextureError> fail(Kind kind, std::string text) {
  return Unexpected(TextureError::with_text(kind, std::move(text)));
}

// Names a scheme for the refusal message in parse_container. The two schemes accepted there have
// no case here, and numbers without a name are printed as they are.
std::string scheme_name(std::uint32_t scheme) {
  switch (scheme) {
    case 1:
      return "BasisLZ";
    case 3:
      return "ZLIB";
    default:
      return "SupercompressionScheme(" + std::to_string(scheme) + ")";
  }
}

// The byte of linear intensity for each sRGB-encoded byte.
const std::array<std::uint8_t, 256>& srgb_to_linear_table() {
  // Built on the first call and shared afterwards; initialisation of a function-local static is
  // thread-safe in C++.
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> out{};
    for (std::size_t v = 0; v < out.size(); ++v) {
      const float c = static_cast<float>(v) / 255.0F;
      float linear = 0.0F;
      if (c <= 0.0F) {
        linear = 0.0F;
      } else if (c <= 0.04045F) {
        linear = c / 12.92F;
      } else {
        linear = std::pow((c + 0.055F) / 1.055F, 2.4F);
      }
      // Rounds down, not to nearest: byte 128 gives about 0.2159, times 255 is 55.04, stored as
      // 55. Dark values collapse, as byte 10 gives about 0.77 and becomes 0.
      out[v] = static_cast<std::uint8_t>(std::min(255.0F, std::floor(linear * 255.0F)));
    }
    return out;
  }();
  return table;
}

// How the level bytes are laid out before any conversion: texel block size and bytes per block.
struct Storage {
  std::uint32_t block_width = 1;
  std::uint32_t block_height = 1;
  std::uint32_t block_bytes = 0;
};

std::optional<Storage> storage_of(gpu::TextureFormat format) {
  // These two depth formats are answered here with four bytes per texel, before block_copy_size is
  // asked.
  if (format == gpu::TextureFormat::Depth24Plus || format == gpu::TextureFormat::Depth24PlusStencil8) {
    return Storage{1, 1, 4};
  }
  const std::optional<std::uint32_t> bytes = gpu::block_copy_size(format);
  // A format without a single block size yields nothing, which both callers turn into an
  // InvalidData error.
  if (!bytes) return std::nullopt;
  const auto [width, height] = gpu::block_dimensions(format);
  return Storage{width, height, *bytes};
}

// Sizes of the data as it lies in the file, before conversion. RGB is therefore three bytes here,
// although the finished image uses four.
std::optional<Storage> storage_of(const image::TranscodeFormat& request) {
  switch (request.kind) {
    case image::TranscodeFormat::Kind::Etc1s:
      return Storage{4, 4, 8};
    case image::TranscodeFormat::Kind::Uastc:
      return Storage{4, 4, 16};
    case image::TranscodeFormat::Kind::R8UnormSrgb:
      return Storage{1, 1, 1};
    case image::TranscodeFormat::Kind::Rg8UnormSrgb:
      return Storage{1, 1, 2};
    case image::TranscodeFormat::Kind::Rgb8:
      return Storage{1, 1, 3};
  }
  return std::nullopt;
}

// "<width>x<height>x<depth>", a height or depth of 0 counted as 1.
std::string size_text(const container::Header& h) {
  return std::to_string(h.pixel_width) + "x" + std::to_string(std::max<std::uint32_t>(1, h.pixel_height)) +
         "x" + std::to_string(std::max<std::uint32_t>(1, h.pixel_depth));
}

std::uint64_t mip_extent(std::uint32_t size, std::size_t level) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, and by then any size has halved
  // down to one texel anyway.
  if (level >= 32) return 1;
  // Halves with rounding down but stops at one: a size of 5 gives 5, 2, 1, 1 for levels 0 to 3.
  return std::max<std::uint64_t>(1, size >> level);
}

// The bytes level `level` must hold; none when the count does not fit 64 bits.
std::optional<std::uint64_t> expected_level_bytes(const container::Header& h, std::uint32_t height,
                                                  std::size_t level, const Storage& storage) {
  const std::uint64_t width = mip_extent(h.pixel_width, level);
  const std::uint64_t rows = mip_extent(height, level);
  const std::uint64_t depth = mip_extent(std::max<std::uint32_t>(1, h.pixel_depth), level);
  // Partly filled blocks count as whole ones: 10 texels in blocks of 4 give (10 + 3) / 4 = 3
  // blocks. The sums are done in 64 bits, so the rounding cannot wrap. A layer or face count of 0
  // stands for one.
  const std::uint64_t factors[] = {
      (width + storage.block_width - 1) / storage.block_width,
      (rows + storage.block_height - 1) / storage.block_height,
      depth,
      std::max<std::uint32_t>(1, h.layer_count),
      std::max<std::uint32_t>(1, h.face_count),
      storage.block_bytes,
  };
  std::uint64_t total = 1;
  for (const std::uint64_t factor : factors) {
    // The header's numbers come straight from the file, so each multiplication is checked; a
    // wrapped product could look like a small, matching size.
    if (__builtin_mul_overflow(total, factor, &total)) return std::nullopt;
  }
  return total;
}

// A range test on enumerator order: the BC formats must stay contiguous between these two ends.
// The ETC2 and EAC test below depends on the same property.
bool is_bc(gpu::TextureFormat f) {
  return f >= gpu::TextureFormat::Bc1RgbaUnorm && f <= gpu::TextureFormat::Bc7RgbaUnormSrgb;
}
bool is_etc2_or_eac(gpu::TextureFormat f) {
  return f >= gpu::TextureFormat::Etc2Rgb8Unorm && f <= gpu::TextureFormat::EacRg11Snorm;
}

// The format from the header's Vulkan number or, without one, from the descriptor's basic block.
platform::base::Expected<gpu::TextureFormat, TextureError> format_of(const container::Reader& reader,
                                                                     bool is_srgb) {
  const container::Header& h = reader.header();
  // A non-zero Vulkan number decides alone; the data format descriptor is then not consulted.
  if (h.vk_format != 0) return ktx2_format_to_texture_format(h.vk_format, is_srgb);
  container::DfdBlocks blocks(reader.data_format_descriptor());
  for (;;) {
    auto block = blocks.next();
    if (!block)
      return fail(Kind::InvalidData, "KTX2: " + std::string(container::parse_error_name(block.error())));
    if (!block->has_value()) break;
    const container::DfdBlockHeader& header = (*block)->header;
    // Skips blocks that are not the basic kind in the version handled here. The first block that
    // matches settles the format, and the loop ends without looking further.
    if (header.vendor_id != 0 || header.descriptor_type != 0 || header.version_number != 2) continue;
    auto basic = container::parse_basic(**block);
    if (!basic)
      return fail(Kind::InvalidData, "KTX2: " + std::string(container::parse_error_name(basic.error())));
    return ktx2_dfd_header_to_texture_format(*basic, basic->samples, is_srgb);
  }
  // Reached when the descriptor runs out of blocks without a basic one.
  return fail(Kind::UnsupportedTextureFormat, "Unknown");
}

// What step 5 does to the level bytes.
enum class Conversion : std::uint8_t { None, SrgbToLinear, ExpandRgb };

// The container read, refused when it does not parse or its supercompression is one this reader
// does not undo.
platform::base::Expected<container::Reader, image::TextureError> parse_container(std::span<const std::uint8_t> bytes) {
  auto parsed = container::Reader::parse(bytes);
  if (!parsed) {
    return fail(Kind::InvalidData,
                "Failed to parse ktx2 file: " + std::string(container::parse_error_name(parsed.error())));
  }
  const std::uint32_t scheme = parsed->header().supercompression_scheme;
  // Checked here so that both entry points refuse the same schemes, and so that the level loop
  // only has to tell plain data from Zstandard.
  if (scheme != SCHEME_NONE && scheme != SCHEME_ZSTANDARD) {
    return fail(Kind::SuperDecompressionError, "Unsupported supercompression scheme: " + scheme_name(scheme));
  }
  return std::move(*parsed);
}

}  // namespace

// Works from the header and the length of the level index alone; no level is decompressed. A 4x4
// RGBA8 file with three levels gives 64 + 16 + 4 = 84 bytes. An RGB file of that size gives 84
// too, since the expanded texels are counted.
platform::base::Expected<std::uint64_t, image::TextureError> ktx2_decoded_byte_count(
    std::span<const std::uint8_t> bytes) {
  auto parsed = parse_container(bytes);
  if (!parsed) return Unexpected(parsed.error());
  const container::Reader& reader = *parsed;
  const container::Header& h = reader.header();
  // The colour space does not change a format's texel size.
  auto mapped = format_of(reader, false);
  std::optional<Storage> storage;
  if (mapped) {
    storage = storage_of(*mapped);
  } else {
    // Only a transcoding request leads on to a size; other mapping errors go back to the caller
    // unchanged.
    if (mapped.error().kind != Kind::FormatRequiresTranscodingError) return Unexpected(mapped.error());
    const image::TranscodeFormat request = mapped.error().transcode;
    // No UASTC transcoder is built in: the read refuses it the same way.
    if (request.kind == image::TranscodeFormat::Kind::Uastc) return Unexpected(mapped.error());
    // RGB texels are expanded to four bytes.
    storage = request.kind == image::TranscodeFormat::Kind::Rgb8 ? Storage{1, 1, 4} : storage_of(request);
  }
  if (!storage) return fail(Kind::InvalidData, "KTX2 format has no size per texel block");
  const std::uint32_t height = std::max<std::uint32_t>(1, h.pixel_height);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < reader.level_index().size(); ++i) {
    const std::optional<std::uint64_t> level = expected_level_bytes(h, height, i, *storage);
    // The empty case is tested first, so the level's value is read only when there is one. Both
    // the level's own size and the running sum can overflow.
    if (!level || __builtin_add_overflow(total, *level, &total)) {
      return fail(Kind::InvalidData, "KTX2 levels of " + std::to_string(h.pixel_width) + " x " +
                                         std::to_string(h.pixel_height) + " texels take more than 2^64 bytes");
    }
  }
  return total;
}

platform::base::Expected<image::Image, image::TextureError> ktx2_buffer_to_image(
    std::span<const std::uint8_t> bytes, image::CompressedFormatSupport supported, bool is_srgb) {
  auto parsed = parse_container(bytes);
  if (!parsed) return Unexpected(parsed.error());
  const container::Reader& reader = *parsed;
  const container::Header& h = reader.header();
  const std::uint32_t scheme = h.supercompression_scheme;

  // What no device takes, refused before any level is read: more levels than the size halves to
  // one texel, and cube faces that are not square.
  const std::uint32_t largest = std::max({h.pixel_width, h.pixel_height, h.pixel_depth});
  // bit_width gives the length of the full mip chain: 256 allows 9 levels, and 5 allows 3 (5, 2,
  // 1). This also keeps the level count at 32 or below.
  const auto max_levels = static_cast<std::uint32_t>(std::bit_width(largest));
  if (reader.level_index().size() > max_levels) {
    return fail(Kind::InvalidData, "KTX2 file has " + std::to_string(reader.level_index().size()) +
                                       " mip levels, more than the " + std::to_string(max_levels) + " its " +
                                       size_text(h) + " size has");
  }
  if (h.face_count == 6 && h.pixel_width != h.pixel_height) {
    return fail(Kind::InvalidData, "KTX2 cube faces are " + std::to_string(h.pixel_width) + "x" +
                                       std::to_string(h.pixel_height) + ", not square");
  }

  // Levels as stored (views into the file) or as decoded (views into `decoded`); together at most
  // the budget, since levels may name overlapping ranges of the file.
  const std::size_t level_count = reader.level_index().size();
  std::vector<std::vector<std::uint8_t>> decoded;
  std::vector<std::span<const std::uint8_t>> levels;
  levels.reserve(level_count);
  std::uint64_t held = 0;
  for (std::size_t i = 0; i < level_count; ++i) {
    const std::span<const std::uint8_t> stored = reader.level_data(i);
    if (scheme == SCHEME_NONE) {
      // Written as a subtraction because held stays within the budget, whereas adding a large
      // stored size to held could wrap.
      if (stored.size() > LEVEL_BUDGET - held) {
        return fail(Kind::InvalidData, "KTX2 mip " + std::to_string(i) + " takes the levels past " +
                                           std::to_string(LEVEL_BUDGET) + " bytes");
      }
      held += stored.size();
      levels.push_back(stored);
      continue;
    }
    const std::uint64_t declared = reader.level_index()[i].uncompressed_byte_length;
    // Output is limited to the declared length or what remains of the budget, whichever is
    // smaller, so a wrong declared length cannot make the decoder produce more than the budget.
    const std::uint64_t cap = std::min(declared, LEVEL_BUDGET - held);
    auto level = container::zstd_decompress(stored, static_cast<std::size_t>(cap));
    if (!level) {
      const container::ZstdError& error = level.error();
      switch (error.kind) {
        case container::ZstdError::Kind::Start:
          return fail(Kind::SuperDecompressionError, error.message);
        case container::ZstdError::Kind::Read:
          return fail(Kind::SuperDecompressionError, "Failed to decompress Zstandard for mip " +
                                                         std::to_string(i) + ": " + error.debug_string());
        case container::ZstdError::Kind::TooLarge:
          // Tells which limit was hit. If the cap equals the declared length, the data contradicts
          // its own index; otherwise the budget was the tighter bound.
          if (cap == declared) {
            return fail(Kind::SuperDecompressionError,
                        "Zstandard data of mip " + std::to_string(i) +
                            " decodes to more than its uncompressed length of " + std::to_string(declared) +
                            " bytes");
          }
          return fail(Kind::SuperDecompressionError, "Zstandard data of mip " + std::to_string(i) +
                                                         " takes the levels past " +
                                                         std::to_string(LEVEL_BUDGET) + " bytes");
      }
    }
    // Counts the real decoded size, not the declared one. A level that decodes to fewer bytes than
    // declared passes here and is judged later against the size its extent needs.
    held += level->size();
    decoded.push_back(std::move(*level));
    // The view stays valid when decoded grows: reallocation moves the inner vectors, and a moved
    // vector keeps its heap buffer.
    levels.push_back(decoded.back());
  }

  auto mapped = format_of(reader, is_srgb);
  std::optional<image::TranscodeFormat> request;
  if (!mapped) {
    if (mapped.error().kind != Kind::FormatRequiresTranscodingError) return Unexpected(mapped.error());
    // From here on, a set request means that mapped holds an error. That error is kept because
    // some branches below return it as the refusal.
    request = mapped.error().transcode;
  }

  // The image's size has no room for both depth slices and layers or faces.
  if (h.pixel_depth > 1 && (h.layer_count > 1 || h.face_count > 1)) {
    return fail(Kind::InvalidData, "KTX2 3D textures with several layers or faces are not supported");
  }
  // Every level must hold exactly the blocks of its extent; a short level would be read past its
  // end by the conversions below and by the upload, a long one would shift every later level.
  const std::uint32_t height = std::max<std::uint32_t>(1, h.pixel_height);
  const std::optional<Storage> storage = request ? storage_of(*request) : storage_of(*mapped);
  if (!storage) return fail(Kind::InvalidData, "KTX2 format has no size per texel block");
  // Only the base size must fit whole blocks. Smaller mips round up instead: 12x12 in 4x4 blocks
  // is accepted and its 6x6 mip takes 2x2 blocks, while a width of 10 is refused.
  if (h.pixel_width % storage->block_width != 0 || height % storage->block_height != 0) {
    return fail(Kind::InvalidData, "KTX2 size " + std::to_string(h.pixel_width) + "x" +
                                       std::to_string(height) + " is not a multiple of its " +
                                       std::to_string(storage->block_width) + "x" +
                                       std::to_string(storage->block_height) + " texel blocks");
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::optional<std::uint64_t> expected = expected_level_bytes(h, height, i, *storage);
    // Compares the stored layout, so an RGB level is measured at three bytes per texel before it
    // is expanded.
    if (!expected || *expected != levels[i].size()) {
      return fail(Kind::InvalidData,
                  "KTX2 mip " + std::to_string(i) + " holds " + std::to_string(levels[i].size()) +
                      " bytes where its size needs " +
                      (expected ? std::to_string(*expected) : std::string("more than 2^64")));
    }
  }

  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  Conversion conversion = Conversion::None;
  if (request) {
    switch (request->kind) {
      case image::TranscodeFormat::Kind::Etc1s:
        // ETC1S blocks are handed on unchanged under an ETC2 format, which can decode ETC1 data,
        // so the device needs ETC2 support.
        if (!supported.contains(image::CompressedFormatSupport::ETC2)) return Unexpected(mapped.error());
        format = is_srgb ? gpu::TextureFormat::Etc2Rgb8UnormSrgb : gpu::TextureFormat::Etc2Rgb8Unorm;
        break;
      case image::TranscodeFormat::Kind::Uastc:
        return Unexpected(mapped.error());
      case image::TranscodeFormat::Kind::R8UnormSrgb:
        format = gpu::TextureFormat::R8Unorm;
        // The output format is not an sRGB one, so the bytes themselves must be made linear.
        // is_srgb plays no part in this branch or in the two-channel one.
        conversion = Conversion::SrgbToLinear;
        break;
      case image::TranscodeFormat::Kind::Rg8UnormSrgb:
        format = gpu::TextureFormat::Rg8Unorm;
        conversion = Conversion::SrgbToLinear;
        break;
      case image::TranscodeFormat::Kind::Rgb8:
        // Here the format carries the colour space, and the expansion leaves the colour bytes
        // unchanged.
        format = is_srgb ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm;
        conversion = Conversion::ExpandRgb;
        break;
    }
  } else {
    format = *mapped;
  }

  const std::optional<gpu::AstcParts> astc = gpu::astc_parts(format);
  // Tested on the final format, after any transcoding request is resolved. Formats outside the
  // three compressed families pass without a support bit.
  const bool allowed = is_bc(format)            ? supported.contains(image::CompressedFormatSupport::BC)
                       : is_etc2_or_eac(format) ? supported.contains(image::CompressedFormatSupport::ETC2)
                       : astc                   ? supported.contains(image::CompressedFormatSupport::ASTC)
                                                : true;
  if (!allowed) {
    return fail(Kind::UnsupportedTextureFormat,
                "Format not supported by this GPU: " + gpu::format_name(format));
  }

  std::vector<std::uint8_t> data;
  // A single decompressed level that needs no conversion is moved into place without a copy.
  // Uncompressed files leave decoded empty and take the copying path, because their levels are
  // views into the caller's bytes.
  if (conversion == Conversion::None && decoded.size() == 1) {
    data = std::move(decoded.front());
  } else {
    // Every level holds whole pixels only (checked above), so RGB levels are multiples of 3.
    const std::uint64_t total = conversion == Conversion::ExpandRgb ? held / 3 * 4 : held;
    // Sized once for all levels, and the loop writes through a raw pointer, so this total must
    // match what the conversions emit. RGB levels of 2x2 and 1x1 hold 12 + 3 = 15 bytes and become
    // 15 / 3 * 4 = 20.
    data.resize(static_cast<std::size_t>(total));
    std::uint8_t* out = data.data();
    const std::array<std::uint8_t, 256>& linear = srgb_to_linear_table();
    // Levels are appended in index order, level 0 first, without padding between them.
    for (const std::span<const std::uint8_t> level : levels) {
      const std::uint8_t* in = level.data();
      const std::size_t size = level.size();
      switch (conversion) {
        case Conversion::None:
          std::copy_n(in, size, out);
          out += size;
          break;
        case Conversion::SrgbToLinear:
          for (std::size_t i = 0; i < size; ++i) out[i] = linear[in[i]];
          out += size;
          break;
        case Conversion::ExpandRgb:
          // Every slice of every layer and face.
          for (std::size_t at = 0; at < size; at += 3, out += 4) {
            out[0] = in[at];
            out[1] = in[at + 1];
            out[2] = in[at + 2];
            // The source has no alpha, so each texel is made fully opaque.
            out[3] = 255;
          }
          break;
      }
    }
    // Frees the decompressed copies; the views in levels that pointed into them must not be read
    // after this.
    decoded.clear();
  }

  image::Image image;
  image.data = std::move(data);
  // Each level already holds all its layers and faces together, so joining the levels one after
  // another gives mip-major order.
  image.data_order = gpu::TextureDataOrder::MipMajor;
  gpu::TextureDescriptor& descriptor = image.texture_descriptor;
  descriptor.format = format;
  // A count of 0 in the header is treated as 1. Two layers of six faces give 12 array layers,
  // while a volume puts its depth in the same field.
  const std::uint32_t layers = std::max<std::uint32_t>(1, h.layer_count);
  const std::uint32_t faces = std::max<std::uint32_t>(1, h.face_count);
  descriptor.size.width = h.pixel_width;
  descriptor.size.height = height;
  // Each level was checked against layers × faces and held at most the budget: no wrap here.
  descriptor.size.depth_or_array_layers =
      (h.layer_count > 1 || h.face_count > 1) ? layers * faces : std::max<std::uint32_t>(1, h.pixel_depth);
  // The narrowing cast loses nothing, as the level count was capped near the start of the
  // function.
  descriptor.mip_level_count = static_cast<std::uint32_t>(level_count);
  const bool block_compressed =
      is_bc(format) || is_etc2_or_eac(format) || (astc && astc->channel != gpu::AstcChannel::Hdr);
  // Depth is tested first because a volume usually has a height above one as well and would
  // otherwise be taken for a 2D texture.
  if (h.pixel_depth > 1) {
    descriptor.dimension = gpu::TextureDimension::D3;
  } else if (block_compressed || h.pixel_height > 1) {
    descriptor.dimension = gpu::TextureDimension::D2;
  } else {
    descriptor.dimension = gpu::TextureDimension::D1;
  }

  std::optional<gpu::TextureViewDimension> view;
  // Faces come before layers, so a cube with several layers becomes a CubeArray and not a D2Array.
  // The depth case can come last because depth combined with layers or faces was refused above.
  if (h.face_count == 6) {
    view = h.layer_count > 1 ? gpu::TextureViewDimension::CubeArray : gpu::TextureViewDimension::Cube;
  } else if (h.layer_count > 1) {
    view = gpu::TextureViewDimension::D2Array;
  } else if (h.pixel_depth > 1) {
    view = gpu::TextureViewDimension::D3;
  }
  // A texture with one layer, no cube faces and no depth gets no view descriptor, so the image
  // keeps its initial one.
  if (view) {
    gpu::TextureViewDescriptor view_descriptor;
    view_descriptor.dimension = view;
    image.texture_view_descriptor = view_descriptor;
  }
  return image;
}

}  // namespace kelvra_image::ktx2
