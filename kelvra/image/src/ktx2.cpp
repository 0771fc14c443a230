#include "kelvra_image/ktx2.hpp"

namespace kelvra_image::ktx2 {

platform::base::Expected<image::Image, image::TextureError> ktx2_buffer_to_image(
    std::span<const std::uint8_t>, image::CompressedFormatSupport, bool) {
  return platform::base::Unexpected(image::TextureError::with_text(
      image::TextureError::Kind::UnsupportedTextureFormat, "KTX2 is not read yet"));
}

}  // namespace kelvra_image::ktx2
