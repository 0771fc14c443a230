#pragma once

// Small PNG pictures for the picture fuzz target: each colour type, low and high depths,
// transparency turned into an alpha channel at every depth, interlacing, and headers claiming
// more pixels than the decoder takes.

#include "../../platform/image/tests/image_encoders.hpp"
#include "../seed_files.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace png_seeds {

using image_encoders::PngPicture;

inline PngPicture picture(int color_type, int bit_depth, bool interlaced, std::uint32_t width = 5,
                          std::uint32_t height = 3) {
  PngPicture out;
  out.width = width;
  out.height = height;
  out.color_type = color_type;
  out.bit_depth = bit_depth;
  out.interlaced = interlaced;
  const int channels = image_encoders::png_channels(color_type);
  const unsigned deepest = (1U << bit_depth) - 1;
  const unsigned top = color_type == PNG_COLOR_TYPE_PALETTE ? std::min(3U, deepest) : deepest;
  for (std::uint32_t i = 0; i < width * height * static_cast<std::uint32_t>(channels); ++i) {
    out.samples.push_back(static_cast<std::uint16_t>((i * 7919U) % (top + 1)));
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    out.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    out.palette.resize(top + 1);
    out.palette_alpha = {0, 128};
  }
  return out;
}

inline PngPicture with_transparent(PngPicture picture, std::uint16_t value) {
  png_color_16 transparent{};
  transparent.gray = value;
  transparent.red = value;
  transparent.green = value;
  transparent.blue = value;
  picture.transparent = transparent;
  return picture;
}

inline std::vector<seed_files::Seed> seeds() {
  const std::vector<std::pair<std::string, PngPicture>> pictures = {
      {"gray1-trns", with_transparent(picture(PNG_COLOR_TYPE_GRAY, 1, false), 1)},
      {"gray8", picture(PNG_COLOR_TYPE_GRAY, 8, false)},
      {"gray-alpha16-interlaced", picture(PNG_COLOR_TYPE_GRAY_ALPHA, 16, true)},
      {"rgb8-interlaced", picture(PNG_COLOR_TYPE_RGB, 8, true)},
      {"rgba16", picture(PNG_COLOR_TYPE_RGB_ALPHA, 16, false)},
      {"palette4", picture(PNG_COLOR_TYPE_PALETTE, 4, false)},
      // The sample layouts the expansions make out of the rarer headers: low-depth gray with a
      // transparent value (8-bit gray and alpha), 16-bit gray and colour with one (16-bit alpha
      // added), a 1-bit palette interlaced, a 2-bit gray picture one pixel wide.
      {"gray2-trns", with_transparent(picture(PNG_COLOR_TYPE_GRAY, 2, false), 2)},
      {"gray16-trns", with_transparent(picture(PNG_COLOR_TYPE_GRAY, 16, false), 300)},
      {"rgb16-trns-interlaced", with_transparent(picture(PNG_COLOR_TYPE_RGB, 16, true), 9)},
      {"palette1-interlaced", picture(PNG_COLOR_TYPE_PALETTE, 1, true, 9, 9)},
      {"gray2-narrow", picture(PNG_COLOR_TYPE_GRAY, 2, false, 1, 7)},
  };
  std::vector<seed_files::Seed> out;
  for (const auto& [name, png] : pictures) out.push_back({name + ".png", image_encoders::encode_png(png)});
  // Refused before any pixel buffer: a side past the limit, and a picture past the byte limit.
  out.push_back({"too-wide.png", image_encoders::png_claiming_size(20000, 1, PNG_COLOR_TYPE_GRAY)});
  out.push_back({"too-many-bytes.png", image_encoders::png_claiming_size(16384, 16384, PNG_COLOR_TYPE_RGB_ALPHA)});
  return out;
}

}  // namespace png_seeds
