// Decodes arbitrary bytes as JPEG. A decoded picture must be gray or RGB, hold exactly its
// declared pixels and convert to RGBA.
#include "platform/image/decode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace image = platform::image;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)image::guess_format(bytes);
  auto decoded = image::decode(bytes, image::DecoderFormat::Jpeg);
  if (!decoded) {
    if (decoded.error().message.empty()) std::abort();
    return 0;
  }
  if (decoded->layout != image::ColorLayout::L8 && decoded->layout != image::ColorLayout::Rgb8) std::abort();
  const std::size_t pixels = std::size_t{decoded->width} * decoded->height;
  if (pixels == 0 || decoded->bytes.size() != pixels * image::bytes_per_pixel(decoded->layout)) std::abort();
  if (decoded->to_rgba8().size() != pixels * 4) std::abort();
  return 0;
}
