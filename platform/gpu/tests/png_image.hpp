#pragma once

// 8-bit RGBA images to and from PNG files, for the golden-image tests.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/expected.hpp"

namespace platform::gpu::png_file {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a texel, no padding
};

// The largest image either call takes: the tests' images are far smaller, and a hostile header
// must not make the reader allocate without bound.
inline constexpr std::uint32_t MAX_DIMENSION = 4096;

// The image a PNG file's bytes hold, converted to 8-bit RGBA; an error naming what was wrong.
[[nodiscard]] base::Expected<Image, std::string> decode(std::span<const std::uint8_t> bytes);
[[nodiscard]] base::Expected<Image, std::string> read(const std::string& path);
// Writes `image` as an 8-bit RGBA PNG; an error when the image is malformed or the file cannot be written.
[[nodiscard]] base::Expected<void, std::string> write(const std::string& path, const Image& image);

}  // namespace platform::gpu::png_file
