#pragma once

// The two library-backed decoders and the size check they share.

#include "platform/image/decode.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace platform::image::detail {

[[nodiscard]] platform::base::Expected<DynamicImage, ImageError> decode_png(
    std::span<const std::uint8_t> bytes, DecodeOptions options);
[[nodiscard]] platform::base::Expected<DynamicImage, ImageError> decode_jpeg(
    std::span<const std::uint8_t> bytes, DecodeOptions options);
// Their header phases alone, with the layout each decoder gives.
[[nodiscard]] platform::base::Expected<PictureHeader, ImageError> read_png_header(
    std::span<const std::uint8_t> bytes, DecodeOptions options);
[[nodiscard]] std::uint64_t png_working_bytes(std::span<const std::uint8_t> bytes, DecodeOptions options);
[[nodiscard]] platform::base::Expected<PictureHeader, ImageError> read_jpeg_header(
    std::span<const std::uint8_t> bytes, DecodeOptions options);

// The refusal of a picture of this size and layout, or nothing when it is within the limits. Run on
// the header's values, before any pixel buffer exists.
[[nodiscard]] std::optional<ImageError> check_decoded_size(std::uint64_t width, std::uint64_t height,
                                                           ColorLayout layout);

}  // namespace platform::image::detail
