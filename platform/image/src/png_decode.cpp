// PNG read from a span by our own chunk reader. Every check a careful reader makes is kept: the CRC
// of each critical chunk (a damaged one refuses the file) and of the transparency chunk (dropped
// when damaged; the other ancillary chunks are skipped unread, whatever their length),
// every length against what is left of the file, the header's fields, the order of the critical
// chunks, the picture's size against the limits before anything is inflated, and the zlib
// stream's Adler-32.
//
// A sequential picture's image data is inflated at once (the chunks' data joined first when there
// are several) into the pixel buffer itself, sized for the larger of the filtered rows and the
// decoded picture and holding the filtered rows at its end; the rows are then unfiltered one at a
// time into a small row buffer and written, widened as the layout asks, to their place at the
// buffer's start, which never reaches a filtered row not yet read. An interlaced picture, whose
// passes revisit every part of the picture, is inflated by an inflate of our own a stretch at a
// time as its rows are read, whatever its window. A sequential picture's stream whose header names
// a window smaller than the data it holds is inflated whole by the same inflate, which holds every
// copy to that window (the library inflate does not).
#include "decoders.hpp"
#include "window_inflate.hpp"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::image::detail {

namespace {

using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The most a critical chunk other than IDAT may claim (the largest valid one, a full palette, is
// 768 bytes). Ancillary chunks have no such bound: the one read (tRNS) is looked at only when its
// length fits the picture, and the others are stepped over by their length, never read or copied.
constexpr std::uint32_t MAX_CHUNK_BYTES = 8 * 1024 * 1024;
constexpr std::uint32_t MAX_PNG_INTEGER = 0x7fffffff;

constexpr std::uint32_t chunk_type(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

constexpr std::uint32_t IHDR = chunk_type("IHDR");
constexpr std::uint32_t PLTE = chunk_type("PLTE");
constexpr std::uint32_t IDAT = chunk_type("IDAT");
constexpr std::uint32_t IEND = chunk_type("IEND");
constexpr std::uint32_t TRNS = chunk_type("tRNS");

std::uint32_t be32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

Unexpected<ImageError> fail(std::string message) { return Unexpected(ImageError{std::move(message)}); }

std::string chunk_name(std::uint32_t type) {
  return std::string{static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                     static_cast<char>(type)};
}

Unexpected<ImageError> chunk_fail(std::uint32_t type, const char* message) {
  return fail(chunk_name(type) + ": " + message);
}

bool is_ancillary(std::uint32_t type) { return (type & 0x20000000U) != 0; }

struct Chunk {
  std::uint32_t type;
  const std::uint8_t* data;
  std::uint32_t length;

  // The CRC covers the type and the data; it is computed when asked, so that the header phase,
  // which stops at the first IDAT chunk, does not run over the image data.
  bool crc_ok() const {
    const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, data - 4, std::size_t{length} + 4));
    return crc == be32(data + length);
  }
};

// Walks the chunks of a PNG file from a position, one at a time, with the checks every chunk gets.
struct ChunkReader {
  std::span<const std::uint8_t> bytes;
  std::size_t offset;

  // The next chunk whole, or the error of its header or of the file ending inside it.
  Expected<Chunk, ImageError> next() {
    if (bytes.size() - offset < 8) return fail("unexpected end of PNG data");
    const std::uint8_t* at = bytes.data() + offset;
    const std::uint32_t length = be32(at);
    const std::uint32_t type = be32(at + 4);
    if (length > MAX_PNG_INTEGER) return fail("PNG unsigned integer out of range");
    for (int i = 4; i < 8; ++i) {
      const std::uint8_t c = at[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return fail("invalid chunk type");
    }
    if (type != IDAT && !is_ancillary(type) && length > MAX_CHUNK_BYTES) return chunk_fail(type, "chunk data is too large");
    if (bytes.size() - offset - 8 < std::size_t{length} + 4) return fail("unexpected end of PNG data");
    offset += std::size_t{length} + 12;
    return Chunk{type, at + 8, length};
  }
};

// What the header phase learns: the picture's form, its palette and transparency, the layout it
// decodes to, and where the image data starts.
struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  bool interlaced = false;
  int palette_size = 0;
  bool have_plte = false;  // a PLTE chunk was read, kept or ignored
  // Palette entries as RGBA, their alpha from tRNS; entries the palette does not list are opaque black.
  std::array<std::uint8_t, 256 * 4> palette{};
  bool transparency = false;
  std::uint16_t transparent[3] = {0, 0, 0};  // gray, or red, green and blue
  ColorLayout layout = ColorLayout::L8;
  std::size_t first_idat = 0;  // offset of the first IDAT chunk
};

int channels_of(int color_type) {
  switch (color_type) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

Expected<bool, ImageError> read_ihdr(const Chunk& chunk, PngInfo& info) {
  if (chunk.length != 13) return chunk_fail(IHDR, "invalid");
  const std::uint8_t* d = chunk.data;
  info.width = be32(d);
  info.height = be32(d + 4);
  info.bit_depth = d[8];
  info.color_type = d[9];
  if (info.width == 0) return fail("Image width is zero in IHDR");
  if (info.height == 0) return fail("Image height is zero in IHDR");
  if (info.width > MAX_PNG_INTEGER) return fail("Invalid image width in IHDR");
  if (info.height > MAX_PNG_INTEGER) return fail("Invalid image height in IHDR");
  const int depth = info.bit_depth;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
    return fail("Invalid bit depth in IHDR");
  const int type = info.color_type;
  if (channels_of(type) == 0) return fail("Invalid color type in IHDR");
  if ((type == 3 && depth > 8) || ((type == 2 || type == 4 || type == 6) && depth < 8))
    return fail("Invalid color type/bit depth combination in IHDR");
  if (d[10] != 0) return fail("Unknown compression method in IHDR");
  if (d[11] != 0) return fail("Unknown filter method in IHDR");
  if (d[12] > 1) return fail("Unknown interlace method in IHDR");
  info.interlaced = d[12] == 1;
  if (!chunk.crc_ok()) return chunk_fail(IHDR, "CRC error");
  return true;
}

// The palette, after the checks a file's readers agree on: a palette too long for its index depth
// loses the entries no index can name.
Expected<bool, ImageError> read_plte(const Chunk& chunk, PngInfo& info) {
  if (!chunk.crc_ok()) return chunk_fail(PLTE, "CRC error");
  if (info.color_type == 0 || info.color_type == 4) return true;  // ignored in a gray picture
  if (chunk.length > 3 * 256 || chunk.length % 3 != 0) {
    if (info.color_type != 3) return true;
    return chunk_fail(PLTE, "invalid");
  }
  int count = static_cast<int>(chunk.length / 3);
  if (info.color_type == 3) count = std::min(count, 1 << info.bit_depth);
  if (count == 0) return fail("Invalid palette");
  info.palette_size = count;
  for (int i = 0; i < count; ++i) {
    info.palette[static_cast<std::size_t>(i) * 4 + 0] = chunk.data[i * 3 + 0];
    info.palette[static_cast<std::size_t>(i) * 4 + 1] = chunk.data[i * 3 + 1];
    info.palette[static_cast<std::size_t>(i) * 4 + 2] = chunk.data[i * 3 + 2];
  }
  return true;
}

// A transparency chunk that does not fit the picture is dropped, as a damaged one is. Its CRC is
// computed only once its length fits, so a long one costs no more than a skip.
void read_trns(const Chunk& chunk, PngInfo& info, bool have_plte) {
  if (info.transparency) return;
  switch (info.color_type) {
    case 0:
      if (chunk.length != 2 || !chunk.crc_ok()) return;
      info.transparent[0] = static_cast<std::uint16_t>(chunk.data[0] << 8 | chunk.data[1]);
      break;
    case 2:
      if (chunk.length != 6 || !chunk.crc_ok()) return;
      for (int i = 0; i < 3; ++i)
        info.transparent[i] = static_cast<std::uint16_t>(chunk.data[2 * i] << 8 | chunk.data[2 * i + 1]);
      break;
    case 3:
      if (!have_plte || chunk.length == 0 || chunk.length > static_cast<std::uint32_t>(info.palette_size)) return;
      if (!chunk.crc_ok()) return;
      for (std::uint32_t i = 0; i < chunk.length; ++i) info.palette[i * 4 + 3] = chunk.data[i];
      break;
    default:
      return;  // the picture has an alpha channel already
  }
  // Samples of fewer than 16 bits compare with the low bits of the listed value.
  if (info.bit_depth < 16) {
    const auto mask = static_cast<std::uint16_t>((1U << info.bit_depth) - 1);
    for (std::uint16_t& value : info.transparent) value = static_cast<std::uint16_t>(value & mask);
  }
  info.transparency = true;
}

ColorLayout layout_of(const PngInfo& info, DecodeOptions options) {
  const bool sixteen = info.bit_depth == 16;
  const bool alpha = (info.color_type & 4) != 0 || info.transparency;
  const bool gray = (info.color_type & 2) == 0 && info.color_type != 3;
  if (!sixteen && options.rgba8) return ColorLayout::Rgba8;
  if (sixteen && options.rgba16 && !gray && !alpha) return ColorLayout::Rgba16;
  if (gray) {
    if (sixteen) return alpha ? ColorLayout::La16 : ColorLayout::L16;
    return alpha ? ColorLayout::La8 : ColorLayout::L8;
  }
  if (sixteen) return alpha ? ColorLayout::Rgba16 : ColorLayout::Rgb16;
  return alpha ? ColorLayout::Rgba8 : ColorLayout::Rgb8;
}

// Reads the signature and the chunks before the image data: the header, the palette and the
// transparency, with the checks of each.
Expected<PngInfo, ImageError> read_info(std::span<const std::uint8_t> bytes, DecodeOptions options) {
  const std::size_t signature = std::min<std::size_t>(bytes.size(), 8);
  if (signature == 0) return fail("unexpected end of PNG data");
  if (std::memcmp(bytes.data(), SIGNATURE, signature) != 0) {
    if (signature == 8 && std::memcmp(bytes.data(), SIGNATURE, 4) == 0) return fail("PNG file corrupted by ASCII conversion");
    return fail("Not a PNG file");
  }
  if (signature < 8) return fail("unexpected end of PNG data");
  PngInfo info;
  for (std::size_t i = 0; i < 256; ++i) info.palette[i * 4 + 3] = 0xff;
  ChunkReader reader{bytes, 8};
  bool have_ihdr = false;
  bool have_plte = false;
  for (;;) {
    const std::size_t at = reader.offset;
    const auto chunk = reader.next();
    if (!chunk) return Unexpected(chunk.error());
    const std::uint32_t type = chunk->type;
    if (!have_ihdr && type != IHDR) return chunk_fail(type, "missing IHDR");
    if (type == IHDR) {
      if (have_ihdr) return chunk_fail(IHDR, "out of place");
      if (auto read = read_ihdr(*chunk, info); !read) return Unexpected(read.error());
      have_ihdr = true;
    } else if (type == PLTE) {
      if (have_plte) return chunk_fail(PLTE, "duplicate");
      if (auto read = read_plte(*chunk, info); !read) return Unexpected(read.error());
      have_plte = true;
    } else if (type == IDAT) {
      if (info.color_type == 3 && info.palette_size == 0) return fail("Missing PLTE before IDAT");
      info.first_idat = at;
      break;
    } else if (type == IEND) {
      return chunk_fail(IEND, "out of place");
    } else if (!is_ancillary(type)) {
      return chunk_fail(type, "unknown critical chunk");
    } else if (type == TRNS) {
      read_trns(*chunk, info, have_plte);
    }
  }
  info.have_plte = have_plte;
  info.layout = layout_of(info, options);
  return info;
}

// The image data: the run of IDAT chunks from the first, each with its CRC checked, and the chunks
// after it read to IEND with the same checks as before the data (a later IDAT, an ancillary chunk
// or a palette there is ignored).
Expected<std::vector<std::span<const std::uint8_t>>, ImageError> read_data_chunks(
    std::span<const std::uint8_t> bytes, const PngInfo& info) {
  std::vector<std::span<const std::uint8_t>> data;
  ChunkReader reader{bytes, info.first_idat};
  bool in_data = true;
  for (;;) {
    const auto chunk = reader.next();
    if (!chunk) return Unexpected(chunk.error());
    const std::uint32_t type = chunk->type;
    if (type == IDAT && in_data) {
      if (!chunk->crc_ok()) return chunk_fail(IDAT, "CRC error");
      if (chunk->length > 0) data.emplace_back(chunk->data, chunk->length);
      continue;
    }
    in_data = false;
    if (type == IEND) {
      if (!chunk->crc_ok()) return chunk_fail(IEND, "CRC error");
      return data;
    }
    if (type == IHDR) return chunk_fail(IHDR, "out of place");
    if (type == PLTE && info.have_plte) return chunk_fail(PLTE, "duplicate");
    if (type == PLTE || type == IDAT) {
      if (!chunk->crc_ok()) return chunk_fail(type, "CRC error");
      continue;
    }
    if (!is_ancillary(type)) return chunk_fail(type, "unknown critical chunk");
  }
}

// ---- Rows -------------------------------------------------------------------------------------

// Undoing one row's filter: `in` holds the filtered bytes, `out` takes the unfiltered ones (the two
// may be the same row), `prior` is the unfiltered row above (zeros above the first) and `BPP` the
// bytes of a pixel (at least 1). Pixels of 3 and 4 bytes, the common colour layouts, take the
// four bytes of a pixel at once.
int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

template <std::size_t BPP>
void unfilter_bytes(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
                    std::size_t length) {
  const std::size_t first = std::min(BPP, length);
  switch (filter) {
    case 1:
      for (std::size_t i = 0; i < first; ++i) out[i] = in[i];
      for (std::size_t i = BPP; i < length; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - BPP]);
      return;
    case 3:
      for (std::size_t i = 0; i < first; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (prior[i] >> 1));
      for (std::size_t i = BPP; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] + ((out[i - BPP] + prior[i]) >> 1));
      return;
    default:
      for (std::size_t i = 0; i < first; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
      for (std::size_t i = BPP; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - BPP], prior[i], prior[i - BPP]));
      return;
  }
}

#if defined(__SSE2__)
// A pixel of 3 or 4 bytes in the low lanes of a register; stores write the pixel's bytes only.
// (Three bytes are put together in a register: through memory a partial write then a whole read
// stalls.)
template <std::size_t BPP>
__m128i load_pixel(const std::uint8_t* at) {
  std::uint32_t value = 0;
  if constexpr (BPP == 4) {
    std::memcpy(&value, at, 4);
  } else {
    value = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
            static_cast<std::uint32_t>(at[2]) << 16;
  }
  return _mm_cvtsi32_si128(static_cast<int>(value));
}

template <std::size_t BPP>
void store_pixel(std::uint8_t* at, __m128i pixel) {
  const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pixel));
  if constexpr (BPP == 4) {
    std::memcpy(at, &value, 4);
  } else {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
  }
}

template <std::size_t BPP>
void unfilter_pixels(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
                     std::size_t length) {
  const std::size_t pixels = length / BPP;  // the row's length is a whole number of pixels
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;
  switch (filter) {
    case 1:
      for (std::size_t p = 0; p < pixels; ++p) {
        a = _mm_add_epi8(load_pixel<BPP>(in + p * BPP), a);
        store_pixel<BPP>(out + p * BPP, a);
      }
      return;
    case 3: {
      const __m128i one = _mm_set1_epi8(1);
      for (std::size_t p = 0; p < pixels; ++p) {
        const __m128i b = load_pixel<BPP>(prior + p * BPP);
        // The rounded-up average less the rounding: the floor of (a + b) / 2.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_pixel<BPP>(in + p * BPP), average);
        store_pixel<BPP>(out + p * BPP, a);
      }
      return;
    }
    default: {
      // In 16-bit lanes: a, b and c the left, upper and upper-left samples. The chain from one
      // pixel to the next stays in these lanes (no packing on it): only a's terms are on it.
      const __m128i low = _mm_set1_epi16(0xff);
      __m128i a16 = zero;
      __m128i c16 = zero;
      for (std::size_t p = 0; p < pixels; ++p) {
        const __m128i b16 = _mm_unpacklo_epi8(load_pixel<BPP>(prior + p * BPP), zero);
        const __m128i x16 = _mm_unpacklo_epi8(load_pixel<BPP>(in + p * BPP), zero);
        const __m128i bc = _mm_sub_epi16(b16, c16);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i ac = _mm_sub_epi16(a16, c16);
        const __m128i sum = _mm_add_epi16(bc, ac);
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
        // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
        const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(not_b, b16), _mm_and_si128(not_b, c16));
        const __m128i predictor = _mm_or_si128(_mm_andnot_si128(not_a, a16), _mm_and_si128(not_a, b_or_c));
        a16 = _mm_and_si128(_mm_add_epi16(x16, predictor), low);
        store_pixel<BPP>(out + p * BPP, _mm_packus_epi16(a16, zero));
        c16 = b16;
      }
      return;
    }
  }
}
#endif

bool unfilter(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
              std::size_t length, std::size_t bpp) {
  if (filter == 0) {
    if (in != out) std::memcpy(out, in, length);
    return true;
  }
  if (filter == 2) {
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
    return true;
  }
  if (filter > 4) return false;
  switch (bpp) {
#if defined(__SSE2__)
    case 3:
      unfilter_pixels<3>(filter, in, out, prior, length);
      break;
    case 4:
      unfilter_pixels<4>(filter, in, out, prior, length);
      break;
#else
    case 3:
      unfilter_bytes<3>(filter, in, out, prior, length);
      break;
    case 4:
      unfilter_bytes<4>(filter, in, out, prior, length);
      break;
#endif
    case 1:
      unfilter_bytes<1>(filter, in, out, prior, length);
      break;
    case 2:
      unfilter_bytes<2>(filter, in, out, prior, length);
      break;
    case 6:
      unfilter_bytes<6>(filter, in, out, prior, length);
      break;
    default:
      unfilter_bytes<8>(filter, in, out, prior, length);
      break;
  }
  return true;
}

// Writes `width` pixels of an unfiltered row in the file's form to `out` in the decoded layout,
// `step` output pixels apart (1 for a whole row, the pass's spacing for an interlaced pass).
class RowWriter {
 public:
  explicit RowWriter(const PngInfo& info) : info_(info) {
    out_bpp_ = bytes_per_pixel(info.layout);
    const std::uint32_t mask = (1U << info.bit_depth) - 1;
    if (info.bit_depth < 8) {
      scale_ = static_cast<std::uint8_t>(255 / mask);
      // A plain gray picture takes its samples scaled from the table, the others as they are.
      scaled_ = info.color_type == 0 && !info.transparency && out_bpp_ == 1;
      const auto per_byte = static_cast<unsigned>(8 / info.bit_depth);
      for (unsigned b = 0; b < 256; ++b) {
        std::uint64_t entry = 0;
        for (unsigned k = 0; k < per_byte; ++k) {
          std::uint64_t value = (b >> (8 - static_cast<unsigned>(info.bit_depth) * (k + 1))) & mask;
          if (scaled_) value *= scale_;
          entry |= value << (8 * k);
        }
        unpack_table_[b] = entry;
      }
      // Room for the whole last byte's samples.
      unpacked_.resize(std::size_t{info.width} + 8);
    }
  }

  std::size_t out_bpp() const { return out_bpp_; }

  void write(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::size_t step) {
    const std::size_t stride = out_bpp_ * step;
    const int depth = info_.bit_depth;
    // Samples of fewer than 8 bits are unpacked to a byte each first.
    if (depth < 8) {
      switch (depth) {
        case 1:
          unpack<1>(in, width);
          break;
        case 2:
          unpack<2>(in, width);
          break;
        default:
          unpack<4>(in, width);
          break;
      }
      if (scaled_) {
        copy(unpacked_.data(), out, width, stride, 1);
        return;
      }
      in = unpacked_.data();
    }
    const auto byte = [](const std::uint8_t* row, std::uint32_t x) { return row[x]; };
    switch (info_.color_type) {
      case 3:
        palette(in, out, width, stride, byte);
        return;
      case 0:
        if (depth == 16) {
          wide(in, out, width, stride, 1);
        } else {
          gray(in, out, width, stride, byte);
        }
        return;
      case 4:
        if (depth == 16) {
          wide(in, out, width, stride, 2);
        } else if (out_bpp_ == 2) {
          copy(in, out, width, stride, 2);
        } else {
          for (std::uint32_t x = 0; x < width; ++x, in += 2, out += stride) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
          }
        }
        return;
      case 2:
        if (depth == 16) {
          wide(in, out, width, stride, 3);
        } else if (out_bpp_ == 3) {
          copy(in, out, width, stride, 3);
        } else if (!info_.transparency) {
          for (std::uint32_t x = 0; x < width; ++x, in += 3, out += stride) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xff;
          }
        } else {
          const auto r = static_cast<std::uint8_t>(info_.transparent[0]);
          const auto g = static_cast<std::uint8_t>(info_.transparent[1]);
          const auto b = static_cast<std::uint8_t>(info_.transparent[2]);
          for (std::uint32_t x = 0; x < width; ++x, in += 3, out += stride) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = (in[0] == r && in[1] == g && in[2] == b) ? 0 : 0xff;
          }
        }
        return;
      default:
        if (depth == 16) {
          wide(in, out, width, stride, 4);
        } else {
          copy(in, out, width, stride, 4);
        }
        return;
    }
  }

 private:
  // The samples of a row, the first in each byte's high bits, one to a byte, through the table.
  template <int DEPTH>
  void unpack(const std::uint8_t* in, std::uint32_t width) {
    constexpr std::uint32_t PER_BYTE = 8 / DEPTH;
    std::uint8_t* out = unpacked_.data();
    const std::uint32_t bytes = (width + PER_BYTE - 1) / PER_BYTE;
    for (std::uint32_t i = 0; i < bytes; ++i, out += PER_BYTE) std::memcpy(out, &unpack_table_[in[i]], PER_BYTE);
  }

  template <class Index>
  void palette(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::size_t stride,
               Index index) const {
    const std::uint8_t* table = info_.palette.data();
    if (out_bpp_ == 4) {
      for (std::uint32_t x = 0; x < width; ++x, out += stride) std::memcpy(out, table + 4 * index(in, x), 4);
    } else {
      for (std::uint32_t x = 0; x < width; ++x, out += stride) std::memcpy(out, table + 4 * index(in, x), 3);
    }
  }

  template <class Sample>
  void gray(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::size_t stride,
            Sample sample) const {
    const std::uint16_t transparent = info_.transparency ? info_.transparent[0] : 0x100;  // never matches
    const std::uint8_t scale = scale_;
    switch (out_bpp_) {
      case 1:
        for (std::uint32_t x = 0; x < width; ++x, out += stride) out[0] = static_cast<std::uint8_t>(sample(in, x) * scale);
        return;
      case 2:
        for (std::uint32_t x = 0; x < width; ++x, out += stride) {
          const std::uint8_t v = sample(in, x);
          out[0] = static_cast<std::uint8_t>(v * scale);
          out[1] = v == transparent ? 0 : 0xff;
        }
        return;
      default:
        for (std::uint32_t x = 0; x < width; ++x, out += stride) {
          const std::uint8_t v = sample(in, x);
          out[0] = out[1] = out[2] = static_cast<std::uint8_t>(v * scale);
          out[3] = v == transparent ? 0 : 0xff;
        }
        return;
    }
  }

  static void copy(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::size_t stride,
                   std::size_t bpp) {
    if (stride == bpp) {
      std::memcpy(out, in, std::size_t{width} * bpp);
      return;
    }
    for (std::uint32_t x = 0; x < width; ++x, in += bpp, out += stride) std::memcpy(out, in, bpp);
  }

  // 16-bit samples, big-endian in the file, little-endian out; an alpha is added where the layout
  // has one more channel than the file (opaque, or from the listed transparent value).
  void wide(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::size_t stride,
            std::size_t channels) const {
    const bool add_alpha = out_bpp_ == 2 * (channels + 1);
    for (std::uint32_t x = 0; x < width; ++x, in += 2 * channels, out += stride) {
      bool match = info_.transparency;
      for (std::size_t c = 0; c < channels; ++c) {
        out[2 * c] = in[2 * c + 1];
        out[2 * c + 1] = in[2 * c];
        match = match && c < 3 && static_cast<std::uint16_t>(in[2 * c] << 8 | in[2 * c + 1]) == info_.transparent[c];
      }
      if (add_alpha) out[2 * channels] = out[2 * channels + 1] = match ? 0 : 0xff;
    }
  }

  const PngInfo& info_;
  std::size_t out_bpp_ = 1;
  std::uint8_t scale_ = 1;
  bool scaled_ = false;
  // Each byte's samples, little-endian in the entry (the first sample in the lowest byte).
  std::array<std::uint64_t, 256> unpack_table_{};
  std::vector<std::uint8_t> unpacked_;
};

std::size_t row_bytes(std::uint32_t width, const PngInfo& info) {
  return (std::size_t{width} * static_cast<std::size_t>(channels_of(info.color_type) * info.bit_depth) + 7) / 8;
}

std::size_t filter_bpp(const PngInfo& info) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(channels_of(info.color_type) * info.bit_depth) / 8);
}

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr Pass SEQUENTIAL{0, 0, 1, 1};
constexpr Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

// The bytes the filtered rows of the whole picture take, one filter byte a row.
std::uint64_t filtered_bytes(const PngInfo& info) {
  if (!info.interlaced) return std::uint64_t{info.height} * (row_bytes(info.width, info) + 1);
  std::uint64_t total = 0;
  for (const Pass& pass : ADAM7) {
    const std::uint32_t w = pass_extent(info.width, pass.x0, pass.dx);
    const std::uint32_t h = pass_extent(info.height, pass.y0, pass.dy);
    if (w != 0 && h != 0) total += std::uint64_t{h} * (row_bytes(w, info) + 1);
  }
  return total;
}

// ---- Inflating ---------------------------------------------------------------------------------

// Whether a sequential picture's stream, whose header starts with `cmf` and which holds `filtered`
// bytes, is inflated by our own inflate. The library inflate does not bound a copy by the window
// the header names (it takes any distance back to the start of its output); it refuses a copy from
// before the data's start, which is enough when the data fits the window, and 32 KiB, the largest
// window, is as far as deflate reaches.
bool windowed_stream(std::uint8_t cmf, std::uint64_t filtered) {
  return (cmf >> 4) < 7 && filtered > (std::uint64_t{1} << ((cmf >> 4) + 8));
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The whole stream inflated at once into `out`, which must be filled exactly; bytes after the
// stream's end are ignored.
std::optional<ImageError> inflate_whole(std::span<const std::uint8_t> stream, std::uint8_t* out, std::size_t size) {
  // A decompressor is a few kilobytes of tables, built by each decompression anyway.
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> owner(libdeflate_alloc_decompressor());
  libdeflate_decompressor* decompressor = owner.get();
  if (decompressor == nullptr) return ImageError{"out of memory for the PNG reader"};
  std::size_t used = 0;
  std::size_t produced = 0;
  switch (libdeflate_zlib_decompress_ex(decompressor, stream.data(), stream.size(), out, size, &used, &produced)) {
    case LIBDEFLATE_SUCCESS:
      if (produced != size) return ImageError{"Not enough image data"};
      return std::nullopt;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return ImageError{"Too much image data"};
    case LIBDEFLATE_SHORT_OUTPUT:
      return ImageError{"Not enough image data"};
    case LIBDEFLATE_BAD_DATA:
    default:
      return ImageError{"IDAT: damaged compressed data or a wrong data check"};
  }
}

// A reader of a stream a piece at a time: a staging buffer that the reader's own `stage` fills,
// and the bytes taken from it in order.
template <class Reader>
class StagedStream {
 public:
  // Fills `out` with the next `size` bytes of the inflated data.
  std::optional<ImageError> read(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      if (next_ == end_) {
        if (auto error = static_cast<Reader*>(this)->stage()) return error;
        if (next_ == end_) return ImageError{"Not enough image data"};
      }
      const std::size_t take = std::min(size, end_ - next_);
      std::memcpy(out, staged_.data() + next_, take);
      next_ += take;
      out += take;
      size -= take;
    }
    return std::nullopt;
  }

 protected:
  explicit StagedStream(std::size_t bytes) : staged_(bytes) {}

  std::vector<std::uint8_t> staged_;
  std::size_t next_ = 0;  // the next byte to take
  std::size_t end_ = 0;   // the end of what `stage` gave
};

// The error of our own inflate's result, in the words of the whole-stream inflate.
std::optional<ImageError> window_error(WindowInflate result) {
  switch (result) {
    case WindowInflate::TooFar:
      return ImageError{"IDAT: invalid distance too far back"};
    case WindowInflate::TooLong:
      return ImageError{"Too much image data"};
    case WindowInflate::Short:
      return ImageError{"Not enough image data"};
    case WindowInflate::Done:
    case WindowInflate::More:
      return std::nullopt;
    case WindowInflate::Damaged:
    default:
      return ImageError{"IDAT: damaged compressed data or a wrong data check"};
  }
}

// A stream whose header names a window smaller than its data, inflated whole by our own inflate,
// which holds every copy to that window.
std::optional<ImageError> inflate_windowed(std::span<const std::span<const std::uint8_t>> chunks, std::uint8_t* out,
                                           std::size_t size) {
  return window_error(inflate_within_window(chunks, out, size));
}

// An interlaced picture's stream inflated by our own inflate a buffer at a time, read as a stream
// is. The buffer starts with the last bytes of the one before, as many as the window holds, for
// the copies that reach back into them: the picture is all a decode holds of any size.
class WindowedRows : public StagedStream<WindowedRows> {
 public:
  WindowedRows(std::span<const std::span<const std::uint8_t>> chunks, std::size_t size)
      : StagedStream(BUFFER_BYTES), inflater_(chunks, size) {}

  // After the last row: the stream must end there, its check value right.
  std::optional<ImageError> finish() {
    for (;;) {
      if (next_ != end_) return ImageError{"Too much image data"};
      if (ended_) return std::nullopt;
      if (auto error = stage()) return error;
    }
  }

 private:
  friend class StagedStream<WindowedRows>;
  // The largest window, 32 KiB, and room for a stretch beside it.
  static constexpr std::size_t BUFFER_BYTES = 56 * 1024;
  static_assert(BUFFER_BYTES - 32 * 1024 >= WindowInflater::MIN_ROOM);

  // Inflates the next stretch; at the stream's end nothing more comes.
  std::optional<ImageError> stage() {
    if (ended_) return std::nullopt;
    const std::size_t keep = std::min(inflater_.window(), end_);
    std::memmove(staged_.data(), staged_.data() + end_ - keep, keep);
    const WindowInflate result = inflater_.run(staged_.data(), staged_.size(), keep);
    next_ = keep;
    end_ = inflater_.end();
    ended_ = result == WindowInflate::Done;
    return window_error(result);
  }

  WindowInflater inflater_;
  bool ended_ = false;
};

// ---- The two ways through ----------------------------------------------------------------------

// The sequential picture inflated at once; see the file's comment for the buffer's use. A windowed
// stream is inflated by our own inflate, straight from the chunks.
std::optional<ImageError> decode_at_once(const PngInfo& info, std::span<const std::span<const std::uint8_t>> chunks,
                                         std::size_t filtered, bool windowed, std::vector<std::uint8_t>& pixels) {
  RowWriter writer(info);
  const std::size_t stride = std::size_t{info.width} * writer.out_bpp();
  const std::size_t decoded = stride * info.height;
  const std::size_t rb = row_bytes(info.width, info);
  const std::size_t bpp = filter_bpp(info);

  // The data of several chunks joined into one stream (the only copy of compressed data made).
  std::vector<std::uint8_t> joined;
  std::span<const std::uint8_t> stream;
  if (chunks.size() == 1 || windowed) {
    stream = chunks[0];
  } else {
    std::size_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size();
    joined.resize(total);
    std::size_t at = 0;
    for (const auto& chunk : chunks) {
      std::memcpy(joined.data() + at, chunk.data(), chunk.size());
      at += chunk.size();
    }
    stream = joined;
  }

  pixels.resize(std::max(decoded, filtered));
  const std::size_t base = pixels.size() - filtered;
  if (auto error = windowed ? inflate_windowed(chunks, pixels.data() + base, filtered)
                            : inflate_whole(stream, pixels.data() + base, filtered))
    return error;
  std::vector<std::uint8_t>().swap(joined);

  // Two row buffers: the row being unfiltered and the one above it.
  std::vector<std::uint8_t> rows(2 * rb);
  std::uint8_t* current = rows.data();
  std::uint8_t* prior = rows.data() + rb;  // zeros above the first row
  for (std::uint32_t y = 0; y < info.height; ++y) {
    const std::uint8_t* source = pixels.data() + base + std::size_t{y} * (rb + 1);
    if (!unfilter(source[0], source + 1, current, prior, rb, bpp)) return ImageError{"bad adaptive filter value"};
    writer.write(current, pixels.data() + std::size_t{y} * stride, info.width, 1);
    std::swap(current, prior);
  }
  pixels.resize(decoded);
  return std::nullopt;
}

// The picture's rows read from `source` (a stream inflated a piece at a time, or rows held whole)
// a row at a time, each pass's rows written to their places in the picture.
template <class Source>
std::optional<ImageError> decode_rows(const PngInfo& info, Source& inflater, std::vector<std::uint8_t>& pixels) {
  RowWriter writer(info);
  const std::size_t out_bpp = writer.out_bpp();
  const std::size_t stride = std::size_t{info.width} * out_bpp;
  pixels.resize(stride * info.height);
  const std::size_t bpp = filter_bpp(info);
  const std::size_t widest = row_bytes(info.width, info);
  std::vector<std::uint8_t> rows(2 * widest + 1);
  const std::span<const Pass> passes = info.interlaced ? std::span<const Pass>(ADAM7) : std::span<const Pass>(&SEQUENTIAL, 1);
  for (const Pass& pass : passes) {
    const std::uint32_t w = pass_extent(info.width, pass.x0, pass.dx);
    const std::uint32_t h = pass_extent(info.height, pass.y0, pass.dy);
    if (w == 0 || h == 0) continue;
    const std::size_t rb = row_bytes(w, info);
    std::uint8_t* filter = rows.data();
    std::uint8_t* current = rows.data() + 1;
    std::uint8_t* prior = current + widest;
    std::memset(prior, 0, rb);
    for (std::uint32_t j = 0; j < h; ++j) {
      if (auto error = inflater.read(filter, 1)) return error;
      if (auto error = inflater.read(current, rb)) return error;
      if (!unfilter(*filter, current, current, prior, rb, bpp)) return ImageError{"bad adaptive filter value"};
      const std::size_t y = pass.y0 + std::size_t{j} * pass.dy;
      writer.write(current, pixels.data() + y * stride + pass.x0 * out_bpp, w, pass.dx);
      // The row just unfiltered is the next one's prior: copy it where the prior is kept.
      std::memcpy(prior, current, rb);
    }
  }
  return inflater.finish();
}

// An interlaced picture: its stream inflated a stretch at a time by our own inflate.
std::optional<ImageError> decode_interlaced(const PngInfo& info, std::span<const std::span<const std::uint8_t>> chunks,
                                            std::size_t filtered, std::vector<std::uint8_t>& pixels) {
  WindowedRows rows(chunks, filtered);
  return decode_rows(info, rows, pixels);
}

}  // namespace

Expected<PictureHeader, ImageError> read_png_header(std::span<const std::uint8_t> bytes, DecodeOptions options) {
  const auto info = read_info(bytes, options);
  if (!info) return Unexpected(info.error());
  return PictureHeader{info->layout, info->width, info->height};
}

std::uint64_t png_working_bytes(std::span<const std::uint8_t> bytes, DecodeOptions options) {
  const auto info = read_info(bytes, options);
  if (!info) return 0;
  // The run of IDAT chunks as far as the file holds it; their CRCs are the decode's to check.
  std::uint64_t joined = 0;
  int pieces = 0;
  std::uint8_t cmf = 0;
  for (std::size_t at = info->first_idat; bytes.size() - at >= 12;) {
    const std::uint32_t length = be32(bytes.data() + at);
    if (be32(bytes.data() + at + 4) != IDAT || length > bytes.size() - at - 12) break;
    if (joined == 0 && length > 0) cmf = bytes[at + 8];
    joined += length;
    pieces += length > 0 ? 1 : 0;
    at += std::size_t{length} + 12;
  }
  const std::uint64_t decoded = std::uint64_t{info->width} * info->height * bytes_per_pixel(info->layout);
  const std::uint64_t rows = filtered_bytes(*info);
  const bool windowed = pieces > 0 && windowed_stream(cmf, rows);
  // Split data is joined, and the pieces are listed first; a streamed decode, and our own inflate,
  // read the pieces where they are (the list only).
  const std::uint64_t list = pieces > 1 ? std::uint64_t{static_cast<unsigned>(pieces)} * sizeof(std::span<const std::uint8_t>) : 0;
  const std::uint64_t split = list + (pieces > 1 && !info->interlaced && !windowed ? joined : 0);
  // A sequential picture's filtered rows share the pixel buffer; an interlaced picture's are
  // inflated a few at a time.
  if (info->interlaced) return split;
  return split + (rows > decoded ? rows - decoded : 0);
}

Expected<DynamicImage, ImageError> decode_png(std::span<const std::uint8_t> bytes, DecodeOptions options) {
  const auto info = read_info(bytes, options);
  if (!info) return Unexpected(info.error());
  if (auto refused = check_decoded_size(info->width, info->height, info->layout)) return Unexpected(std::move(*refused));
  const auto chunks = read_data_chunks(bytes, *info);
  if (!chunks) return Unexpected(chunks.error());
  if (chunks->empty()) return fail("Not enough image data");

  const std::uint64_t filtered = filtered_bytes(*info);
  // Deflate codes a copy of 258 bytes in two bits at best: data this short cannot hold the rows,
  // which is known before their buffer is made.
  std::uint64_t compressed = 0;
  for (const auto& chunk : *chunks) compressed += chunk.size();
  if (filtered > compressed * 1040 + 4096) return fail("Not enough image data");
  const bool windowed = windowed_stream((*chunks)[0][0], filtered);

  DynamicImage image;
  image.layout = info->layout;
  image.width = info->width;
  image.height = info->height;
  const std::optional<ImageError> error =
      info->interlaced ? decode_interlaced(*info, *chunks, static_cast<std::size_t>(filtered), image.bytes)
                       : decode_at_once(*info, *chunks, static_cast<std::size_t>(filtered), windowed, image.bytes);
  if (error) return Unexpected(*error);
  return image;
}

}  // namespace platform::image::detail
