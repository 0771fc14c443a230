// The picture decode over sets of real pictures, through the decoder the image loader uses and
// through the other PNG decoders Debian packages, each reading the same bytes into a fresh buffer
// as the loader's decode must. The sets: the tree's own golden and test pictures; generated
// 512 x 512 pictures of every colour type and depth, sequential and interlaced; and 2048 x 2048
// pictures as large textures are, a nearly flat normal map (RGB and RGBA) and a noisy colour map.
//
// One row per decoder and picture (the tree's pictures as one set): `PngDecode` is the loader's
// decoder; `LibpngAllChecks` is libpng read the same way with every check (each chunk's CRC and
// the image data's Adler-32); `Stb` is stb_image, `Spng` libspng when it is installed; and
// `InflateOnly` is libdeflate inflating the picture's image data, joined beforehand, into a buffer
// of the filtered rows' size: the floor a decoder over it stands on. The pictures are decoded in
// their own layouts, 16-bit ones as 16-bit. `PngDecode` rows also give the most one decode holds
// at once (`peak_MB`, what it takes through operator new) and that peak over the picture's bytes
// (`peak_x`, the largest of the set).

#include "allocation_meter.hpp"
#include "image_encoders.hpp"

#include <platform/image/decode.hpp>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <stb_image.h>
#if defined(KELVRA_IMAGE_BENCH_SPNG)
#include <spng.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace png_decoders_bench {

using Bytes = std::vector<std::uint8_t>;
using image_encoders::PngPicture;

std::vector<Bytes> tree_pictures() {
  std::vector<Bytes> pictures;
  const std::filesystem::path root(KELVRA_IMAGE_BENCH_SOURCE_DIR);
  for (const char* folder :
       {"kelvra/internal/tests/data", "kelvra/render/tests/data", "ostrel/client/tests/data",
        "ostrel/client/tests/golden", "platform/gpu/tests/golden"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder, error)) {
      if (entry.path().extension() != ".png") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      pictures.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  if (pictures.empty()) std::abort();
  return pictures;
}

// A smooth picture with a little deterministic noise; palette and low-depth pictures take the
// samples' top bits.
PngPicture generated(std::uint32_t side, int color_type, int bit_depth, bool interlaced) {
  PngPicture picture;
  picture.width = side;
  picture.height = side;
  picture.color_type = color_type;
  picture.bit_depth = bit_depth;
  picture.interlaced = interlaced;
  const int channels = image_encoders::png_channels(color_type);
  const std::uint32_t top = (1U << bit_depth) - 1;
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245U + 12345U;
        const std::uint32_t value =
            (x * 3 + y * 2 + static_cast<std::uint32_t>(c) * 90) * 65535 / (5 * side + 270) +
            ((noise >> 16) & 255);
        picture.samples.push_back(
            static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 65535) * top / 65535));
      }
    }
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    for (std::uint32_t i = 0; i <= top; ++i) {
      const auto v = static_cast<png_byte>(i * 255 / top);
      picture.palette.push_back({v, static_cast<png_byte>(255 - v), static_cast<png_byte>(v / 2)});
    }
  }
  return picture;
}

std::vector<Bytes> every_layout() {
  struct Kind {
    int color_type;
    int bit_depth;
  };
  const Kind kinds[] = {
      {PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},       {PNG_COLOR_TYPE_GRAY, 4},
      {PNG_COLOR_TYPE_GRAY, 8},        {PNG_COLOR_TYPE_GRAY, 16},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8},        {PNG_COLOR_TYPE_RGB, 16},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8},   {PNG_COLOR_TYPE_RGB_ALPHA, 16}, {PNG_COLOR_TYPE_PALETTE, 1},
      {PNG_COLOR_TYPE_PALETTE, 2},     {PNG_COLOR_TYPE_PALETTE, 4},    {PNG_COLOR_TYPE_PALETTE, 8}};
  std::vector<Bytes> pictures;
  for (const Kind& kind : kinds) {
    for (const bool interlaced : {false, true})
      pictures.push_back(
          image_encoders::encode_png(generated(512, kind.color_type, kind.bit_depth, interlaced)));
  }
  return pictures;
}

// A nearly flat normal map, as large textures are.
PngPicture flat_normals(std::uint32_t side, int color_type) {
  PngPicture normals;
  normals.width = normals.height = side;
  normals.color_type = color_type;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const float bump = std::sin(static_cast<float>(x) * 0.01f) * std::sin(static_cast<float>(y) * 0.013f);
      const int d = static_cast<int>(bump * bump * bump * bump * 20.0f);
      normals.samples.insert(normals.samples.end(), {static_cast<std::uint16_t>(128 + d),
                                                     static_cast<std::uint16_t>(128 - d / 2), 250});
      if (color_type == PNG_COLOR_TYPE_RGB_ALPHA) normals.samples.push_back(255);
    }
  }
  return normals;
}

std::vector<Bytes> large_textures() {
  constexpr std::uint32_t SIDE = 2048;
  std::vector<Bytes> pictures;
  for (const int color_type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
    pictures.push_back(image_encoders::encode_png(flat_normals(SIDE, color_type)));
  pictures.push_back(image_encoders::encode_png(generated(SIDE, PNG_COLOR_TYPE_RGB, 8, false)));
  return pictures;
}

// The flat RGB normal map again, its stream naming a small window (which takes the decoder's own
// inflate) and, interlaced, with the largest window and a small one; and a picture of one colour
// with the largest window and a small one.
std::vector<Bytes> windowed_textures() {
  constexpr std::uint32_t SIDE = 2048;
  std::vector<Bytes> pictures;
  PngPicture normals = flat_normals(SIDE, PNG_COLOR_TYPE_RGB);
  for (const auto& [interlaced, window_bits] : {std::pair{false, 10}, {true, 15}, {true, 10}}) {
    normals.interlaced = interlaced;
    normals.window_bits = window_bits;
    pictures.push_back(image_encoders::encode_png(normals));
  }
  PngPicture solid;
  solid.width = solid.height = SIDE;
  solid.color_type = PNG_COLOR_TYPE_RGB;
  for (std::uint32_t i = 0; i < SIDE * SIDE; ++i) solid.samples.insert(solid.samples.end(), {128, 128, 250});
  for (const int window_bits : {15, 10}) {
    solid.window_bits = window_bits;
    pictures.push_back(image_encoders::encode_png(solid));
  }
  return pictures;
}

struct Named {
  std::string name;
  std::vector<Bytes> pictures;
};

const char* kind_name(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      return "gray";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "gray-alpha";
    case PNG_COLOR_TYPE_RGB:
      return "rgb";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "rgba";
    default:
      return "palette";
  }
}

// The rows' pictures: the tree's as one set, then each layout and each large texture alone.
const std::vector<Named>& named_pictures() {
  static const std::vector<Named> named = [] {
    std::vector<Named> out;
    out.push_back({"tree pictures", tree_pictures()});
    const std::vector<Bytes> layouts = every_layout();
    static const int types[] = {PNG_COLOR_TYPE_GRAY,      PNG_COLOR_TYPE_GRAY,      PNG_COLOR_TYPE_GRAY,
                                PNG_COLOR_TYPE_GRAY,      PNG_COLOR_TYPE_GRAY,      PNG_COLOR_TYPE_GRAY_ALPHA,
                                PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,       PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE,
                                PNG_COLOR_TYPE_PALETTE,   PNG_COLOR_TYPE_PALETTE,   PNG_COLOR_TYPE_PALETTE};
    static const int depths[] = {1, 2, 4, 8, 16, 8, 16, 8, 16, 8, 16, 1, 2, 4, 8};
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      out.push_back({std::string("512 ") + kind_name(types[i / 2]) + std::to_string(depths[i / 2]) +
                         (i % 2 == 1 ? " interlaced" : ""),
                     {layouts[i]}});
    }
    const std::vector<Bytes> large = large_textures();
    const char* const large_names[] = {"2048 flat normals rgb8", "2048 flat normals rgba8", "2048 photo rgb8"};
    for (std::size_t i = 0; i < large.size(); ++i) out.push_back({large_names[i], {large[i]}});
    const std::vector<Bytes> windowed = windowed_textures();
    const char* const windowed_names[] = {"2048 flat normals rgb8 1k window", "2048 flat normals rgb8 interlaced",
                                          "2048 flat normals rgb8 interlaced 1k window", "2048 one colour rgb8",
                                          "2048 one colour rgb8 1k window"};
    for (std::size_t i = 0; i < windowed.size(); ++i) out.push_back({windowed_names[i], {windowed[i]}});
    return out;
  }();
  return named;
}

template <class DecodeOne>
void run(benchmark::State& state, const std::vector<Bytes>& pictures, DecodeOne decode_one) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const Bytes& png : pictures) {
      Bytes pixels = decode_one(png);
      if (pixels.empty()) std::abort();
      bytes += static_cast<std::int64_t>(pixels.size());
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetBytesProcessed(bytes);
}

void BM_PngDecode(benchmark::State& state, const std::vector<Bytes>& pictures) {
  const auto decode_one = [](const Bytes& png) {
    auto image = platform::image::decode(png, platform::image::DecoderFormat::Png);
    return image ? std::move(image->bytes) : Bytes{};
  };
  run(state, pictures, decode_one);
  // The most one decode holds at once (what it takes through operator new), against the picture.
  double peak = 0;
  double ratio = 0;
  for (const Bytes& png : pictures) {
    std::size_t decoded = 0;
    const std::size_t taken = allocation_meter::peak_of([&] { decoded = decode_one(png).size(); });
    peak = std::max(peak, static_cast<double>(taken));
    ratio = std::max(ratio, static_cast<double>(taken) / static_cast<double>(decoded));
  }
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_x"] = ratio;
}

struct LibpngInput {
  const Bytes* bytes;
  std::size_t offset;
};

void libpng_read(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<LibpngInput*>(png_get_io_ptr(png));
  if (length > input->bytes->size() - input->offset) png_error(png, "end of data");
  std::memcpy(out, input->bytes->data() + input->offset, length);
  input->offset += length;
}

bool libpng_rows(png_structp png, png_infop info, Bytes& pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  if (passes > 1) {
    pixels.resize(stride * height);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * stride;
    png_read_image(png, rows.data());
  } else {
    pixels.reserve(stride * height);
    for (std::uint32_t y = 0; y < height; ++y) {
      pixels.resize(pixels.size() + stride);
      png_read_row(png, pixels.data() + y * stride, nullptr);
    }
  }
  png_read_end(png, info);
  return true;
}

void BM_LibpngAllChecks(benchmark::State& state, const std::vector<Bytes>& pictures) {
  run(state, pictures, [](const Bytes& png_bytes) {
    Bytes pixels;
    LibpngInput input{&png_bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &input, libpng_read);
    const bool ok = libpng_rows(png, info, pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok ? pixels : Bytes{};
  });
}

#if defined(KELVRA_IMAGE_BENCH_SPNG)
void BM_Spng(benchmark::State& state, const std::vector<Bytes>& pictures) {
  run(state, pictures, [](const Bytes& png) {
    Bytes pixels;
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, png.data(), png.size());
    spng_ihdr header{};
    std::size_t size = 0;
    if (spng_get_ihdr(context, &header) == 0) {
      // Palette and low-depth gray widen to 8-bit RGB and gray; 16-bit stays in the file's layout.
      const int format = header.color_type == SPNG_COLOR_TYPE_INDEXED ? SPNG_FMT_RGB8
                         : header.bit_depth < 8                       ? SPNG_FMT_G8
                                                                      : SPNG_FMT_PNG;
      if (spng_decoded_image_size(context, format, &size) == 0) {
        pixels.resize(size);
        if (spng_decode_image(context, pixels.data(), size, format, 0) != 0) pixels.clear();
      }
    }
    spng_ctx_free(context);
    return pixels;
  });
}
#endif

void BM_Stb(benchmark::State& state, const std::vector<Bytes>& pictures) {
  run(state, pictures, [](const Bytes& png) {
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto size = static_cast<int>(png.size());
    Bytes pixels;
    if (stbi_is_16_bit_from_memory(png.data(), size)) {
      stbi_us* decoded = stbi_load_16_from_memory(png.data(), size, &width, &height, &channels, 0);
      if (decoded == nullptr) return pixels;
      const auto* first = reinterpret_cast<const std::uint8_t*>(decoded);
      pixels.assign(first, first + std::size_t{2} * static_cast<std::size_t>(width * height * channels));
      stbi_image_free(decoded);
    } else {
      stbi_uc* decoded = stbi_load_from_memory(png.data(), size, &width, &height, &channels, 0);
      if (decoded == nullptr) return pixels;
      pixels.assign(decoded, decoded + static_cast<std::size_t>(width * height * channels));
      stbi_image_free(decoded);
    }
    return pixels;
  });
}

// The image data of a picture joined, and the size of its filtered rows.
struct Stream {
  Bytes data;
  std::size_t inflated;
};

Stream stream_of(const Bytes& png) {
  Stream stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
      stream.data.insert(stream.data.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += length + 12;
  }
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  Bytes out(std::size_t{1} << 26);
  if (libdeflate_zlib_decompress(decompressor, stream.data.data(), stream.data.size(), out.data(), out.size(),
                                 &stream.inflated) != LIBDEFLATE_SUCCESS)
    std::abort();
  libdeflate_free_decompressor(decompressor);
  return stream;
}

void BM_InflateOnly(benchmark::State& state, const std::vector<Bytes>& pictures) {
  std::vector<Stream> streams;
  for (const Bytes& png : pictures) streams.push_back(stream_of(png));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const Stream& stream : streams) {
      libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
      Bytes out(stream.inflated);
      if (libdeflate_zlib_decompress(decompressor, stream.data.data(), stream.data.size(), out.data(), out.size(),
                                     nullptr) != LIBDEFLATE_SUCCESS)
        std::abort();
      libdeflate_free_decompressor(decompressor);
      bytes += static_cast<std::int64_t>(out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(bytes);
}

// The rows, decoder by decoder within each picture, so that a picture's rows run side by side.
const bool registered = [] {
  for (const Named& named : named_pictures()) {
    const auto add = [&](const char* decoder, void (*function)(benchmark::State&, const std::vector<Bytes>&)) {
      benchmark::RegisterBenchmark((std::string(decoder) + "/" + named.name).c_str(), function, named.pictures)
          ->Unit(benchmark::kMillisecond);
    };
    add("PngDecode", BM_PngDecode);
    add("LibpngAllChecks", BM_LibpngAllChecks);
    add("Stb", BM_Stb);
#if defined(KELVRA_IMAGE_BENCH_SPNG)
    add("Spng", BM_Spng);
#endif
    add("InflateOnly", BM_InflateOnly);
  }
  return true;
}();

}  // namespace png_decoders_bench
