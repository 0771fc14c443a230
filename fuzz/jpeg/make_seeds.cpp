// Writes a few small JPEG pictures into the directory given as the only argument, as the
// jpeg_fuzz target's starting corpus: gray, subsampled colour, progressive colour and CMYK.
#include "../../platform/image/tests/image_encoders.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using image_encoders::JpegPicture;

JpegPicture seed(int components, J_COLOR_SPACE space, bool progressive) {
  JpegPicture picture;
  picture.width = 17;
  picture.height = 9;
  picture.components = components;
  picture.input_space = space;
  picture.progressive = progressive;
  picture.quality = 75;
  for (std::uint32_t i = 0; i < picture.width * picture.height * static_cast<std::uint32_t>(components);
       ++i) {
    picture.pixels.push_back(static_cast<std::uint8_t>((i * 37U) % 256));
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::vector<JpegPicture> seeds = {
      seed(1, JCS_GRAYSCALE, false),
      seed(3, JCS_RGB, false),
      seed(3, JCS_RGB, true),
      seed(4, JCS_CMYK, false),
  };
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const std::vector<std::uint8_t> jpeg = image_encoders::encode_jpeg(seeds[i]);
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i) + ".jpg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    if (!out) return 1;
  }
  return 0;
}
