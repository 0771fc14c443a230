// Writes a few small PNG pictures into the directory given as the only argument, as the png_fuzz
// target's starting corpus: each colour type, low and high depths, transparency and interlacing.
#include "../../platform/image/tests/image_encoders.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using image_encoders::PngPicture;

// Makes a 5 x 3 picture with repeatable samples; at depths 1 and 4 the odd width ends each row
// inside a byte.
PngPicture seed(int color_type, int bit_depth, bool interlaced) {
  PngPicture picture;
  picture.width = 5;
  picture.height = 3;
  picture.color_type = color_type;
  picture.bit_depth = bit_depth;
  picture.interlaced = interlaced;
  const int channels = image_encoders::png_channels(color_type);
  // A palette sample is an index into the four colours set below, so at depth 4 the limit is 3,
  // not 15.
  const unsigned top = color_type == PNG_COLOR_TYPE_PALETTE ? 3 : (1U << bit_depth) - 1;
  for (std::uint32_t i = 0; i < picture.width * picture.height * static_cast<std::uint32_t>(channels); ++i) {
    // At depth 8 the step is 7919 % 256 = 239, giving 0, 239, 222 and so on; palette indices run
    // 0, 3, 2, 1.
    picture.samples.push_back(static_cast<std::uint16_t>((i * 7919U) % (top + 1)));
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    picture.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Alpha for the first two entries alone; PNG takes the later ones as opaque.
    picture.palette_alpha = {0, 128};
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  std::vector<PngPicture> seeds = {
      seed(PNG_COLOR_TYPE_GRAY, 1, false),       seed(PNG_COLOR_TYPE_GRAY, 8, false),
      seed(PNG_COLOR_TYPE_GRAY_ALPHA, 16, true), seed(PNG_COLOR_TYPE_RGB, 8, true),
      seed(PNG_COLOR_TYPE_RGB_ALPHA, 16, false), seed(PNG_COLOR_TYPE_PALETTE, 4, false),
  };
  png_color_16 transparent{};
  transparent.gray = 1;
  // Index 0 is the 1-bit gray seed, where sample 1 is white; reordering the list would move the
  // transparency to another picture.
  seeds[0].transparent = transparent;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const std::vector<std::uint8_t> png = image_encoders::encode_png(seeds[i]);
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i) + ".png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) return 1;
  }
  return 0;
}
