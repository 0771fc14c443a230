// Decodes arbitrary bytes as PNG. A decoded picture must hold exactly its declared pixels, convert
// to RGBA, and start with the PNG signature that format guessing knows.
#include "platform/image/decode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace image = platform::image;
  const std::span<const std::uint8_t> bytes(data, size);
  auto guessed = image::guess_format(bytes);
  auto decoded = image::decode(bytes, image::DecoderFormat::Png);
  if (!decoded) {
    if (decoded.error().message.empty()) std::abort();
    return 0;
  }
  if (!guessed || *guessed != image::DecoderFormat::Png) std::abort();
  const std::size_t pixels = std::size_t{decoded->width} * decoded->height;
  if (pixels == 0 || decoded->bytes.size() != pixels * image::bytes_per_pixel(decoded->layout)) std::abort();
  const bool wide =
      image::bytes_per_pixel(decoded->layout) > 4 || decoded->layout == image::ColorLayout::La16;
  const auto rgba = wide ? decoded->to_rgba16() : decoded->to_rgba8();
  if (rgba.size() != pixels * (wide ? 8 : 4)) std::abort();
  return 0;
}
