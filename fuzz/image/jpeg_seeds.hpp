#pragma once

// Small JPEG pictures for the picture fuzz target: gray, subsampled colour, progressive colour,
// CMYK, a progressive picture with more scans than the decoder takes, two components in no known
// colour space, and headers claiming more pixels than the decoder takes.

#include "../../platform/image/tests/image_encoders.hpp"
#include "../seed_files.hpp"

#include <platform/image/decode.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace jpeg_seeds {

using image_encoders::JpegPicture;

inline JpegPicture picture(int components, J_COLOR_SPACE space, bool progressive) {
  JpegPicture out;
  out.width = 17;
  out.height = 9;
  out.components = components;
  out.input_space = space;
  out.progressive = progressive;
  out.quality = 75;
  for (std::uint32_t i = 0; i < out.width * out.height * static_cast<std::uint32_t>(components); ++i) {
    out.pixels.push_back(static_cast<std::uint8_t>((i * 37U) % 256));
  }
  return out;
}

// `jpeg` with the width and height of its first frame header replaced.
inline std::vector<std::uint8_t> claiming_size(std::vector<std::uint8_t> jpeg, std::uint16_t width,
                                               std::uint16_t height) {
  for (std::size_t at = 2; at + 9 <= jpeg.size(); ++at) {
    if (jpeg[at] != 0xFF || (jpeg[at + 1] != 0xC0 && jpeg[at + 1] != 0xC2)) continue;
    jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 6] = static_cast<std::uint8_t>(height);
    jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 8] = static_cast<std::uint8_t>(width);
    break;
  }
  return jpeg;
}

inline std::vector<seed_files::Seed> seeds() {
  JpegPicture many_scans = picture(3, JCS_RGB, true);
  many_scans.scans = image_encoders::progressive_script(platform::image::MAX_JPEG_SCANS + 1);
  const std::vector<std::pair<std::string, JpegPicture>> pictures = {
      {"gray", picture(1, JCS_GRAYSCALE, false)},
      {"rgb", picture(3, JCS_RGB, false)},
      {"rgb-progressive", picture(3, JCS_RGB, true)},
      {"cmyk", picture(4, JCS_CMYK, false)},
      {"too-many-scans", many_scans},
      {"two-components", picture(2, JCS_UNKNOWN, false)},
  };
  std::vector<seed_files::Seed> out;
  for (const auto& [name, jpeg] : pictures) out.push_back({name + ".jpg", image_encoders::encode_jpeg(jpeg)});
  const std::vector<std::uint8_t> rgb = image_encoders::encode_jpeg(picture(3, JCS_RGB, false));
  // Refused before any pixel buffer: a side past the limit, and a picture past the byte limit.
  out.push_back({"too-wide.jpg", claiming_size(rgb, 20000, 1)});
  out.push_back({"too-many-bytes.jpg", claiming_size(rgb, 16000, 16000)});
  return out;
}

}  // namespace jpeg_seeds
