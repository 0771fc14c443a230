// Every input through the PNG decoder and through libpng with every check (its reader in the
// decoder's tests), with each decode option: both give the same picture (layout, size and bytes)
// or both refuse the file. The one difference allowed: the decoder refuses image data damaged
// after the last row (cut short, a wrong check value, longer than the rows), which libpng keeps
// the picture for; the reference reads the stream to its end after libpng and names that damage.
//
// The leading byte says how the rest becomes the file, so that changes reach past the CRCs: 0 as
// it is; 1 with every chunk's CRC made right; 2 with the IDAT chunks' data taken as the inflated
// image data (filter bytes and rows), compressed into one IDAT chunk, and every CRC made right.
#include "../../platform/image/tests/png_reference.hpp"
#include "platform/image/decode.hpp"

#include <zlib.h>

#include <cstdint>
#include <vector>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace {

using platform::image::DecodeOptions;

// Pictures past this many decoded bytes run through the decoder alone: libpng would take a
// second buffer of that size for each of the four decodes.
constexpr std::uint64_t COMPARED_BYTES = std::uint64_t{4} << 20;

bool damaged_after_the_rows(const std::string& warnings) {
  return warnings.find(png_reference::AFTER_THE_ROWS) != std::string::npos;
}

[[noreturn]] void mismatch(const char* what, DecodeOptions options, const std::string& ours,
                           const std::string& reference, const std::string& warnings) {
  std::fprintf(stderr, "%s (rgba8 %d, rgba16 %d)\n  decoder: %s\n  libpng: %s\n  libpng warnings: %s\n", what,
               options.rgba8, options.rgba16, ours.c_str(), reference.c_str(), warnings.c_str());
  std::abort();
}

std::uint32_t be32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

void append_chunk(std::vector<std::uint8_t>& out, const std::uint8_t* type, const std::uint8_t* data,
                  std::size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(length + 4)));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// The file with its CRCs made right and, with `compress`, its image data compressed; what does not
// parse as chunks is kept as it is.
std::vector<std::uint8_t> rebuild(std::span<const std::uint8_t> in, bool compress) {
  std::vector<std::uint8_t> out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, in.size())));
  std::size_t at = out.size();
  std::vector<std::uint8_t> image_data;
  while (in.size() - at >= 12) {
    const std::uint32_t length = be32(in.data() + at);
    if (length > in.size() - at - 12) break;
    const std::uint8_t* type = in.data() + at + 4;
    const std::uint8_t* data = type + 4;
    at += std::size_t{length} + 12;
    if (!compress || std::memcmp(type, "IDAT", 4) != 0) {
      append_chunk(out, type, data, length);
      continue;
    }
    image_data.assign(data, data + length);
    while (in.size() - at >= 12 && std::memcmp(in.data() + at + 4, "IDAT", 4) == 0 &&
           be32(in.data() + at) <= in.size() - at - 12) {
      const std::uint32_t more = be32(in.data() + at);
      image_data.insert(image_data.end(), in.data() + at + 8, in.data() + at + 8 + more);
      at += std::size_t{more} + 12;
    }
    uLongf packed_size = compressBound(static_cast<uLong>(image_data.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, image_data.data(), static_cast<uLong>(image_data.size()), 6) != Z_OK)
      return out;
    append_chunk(out, type, packed.data(), packed_size);
  }
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 3;
  std::vector<std::uint8_t> rebuilt;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (mode != 0) {
    rebuilt = rebuild(bytes, mode == 2);
    bytes = rebuilt;
  }
  for (const DecodeOptions options : {DecodeOptions{}, DecodeOptions{.rgba8 = true}, DecodeOptions{.rgba16 = true},
                                      DecodeOptions{.rgba8 = true, .rgba16 = true}}) {
    const auto ours = platform::image::decode(bytes, platform::image::DecoderFormat::Png, options);
    // libpng's header phase, which stops at the first IDAT chunk's header, says how large.
    const auto header = png_reference::read_png_header(bytes, options);
    if (header && std::uint64_t{header->width} * header->height * 8 > COMPARED_BYTES) continue;
    std::string warnings;
    const auto reference = png_reference::decode_png(bytes, options, &warnings);
    const std::string our_text = ours ? "a picture" : ours.error().message;
    const std::string reference_text = reference ? "a picture" : reference.error().message;
    if (ours.has_value() != reference.has_value()) {
      if (!ours && damaged_after_the_rows(warnings)) continue;
      mismatch("one refuses, the other decodes", options, our_text, reference_text, warnings);
    }
    if (!ours) continue;
    if (ours->layout != reference->layout || ours->width != reference->width || ours->height != reference->height)
      mismatch("different layouts or sizes", options, our_text, reference_text, warnings);
    if (ours->bytes != reference->bytes) mismatch("different pixels", options, our_text, reference_text, warnings);
  }
  return 0;
}
