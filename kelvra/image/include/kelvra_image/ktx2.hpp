#pragma once

// The KTX2 reader, module kelvra_image::ktx2: a whole KTX2 container in memory becomes an `Image`
// the GPU can take, with its levels decompressed, its format mapped and converted where the GPU
// cannot take it, and its size, mip count, dimension and view set from the header.

#include "kelvra_image/compressed_format_support.hpp"
#include "kelvra_image/image.hpp"

#include <platform/base/expected.hpp>

#include <cstdint>
#include <span>

namespace kelvra_image::ktx2 {

// Reads `bytes`; compressed formats whose family is not in `supported` are refused. `is_srgb`
// picks the sRGB or linear form of formats that have both. Stateless; any thread.
[[nodiscard]] platform::base::Expected<image::Image, image::TextureError> ktx2_buffer_to_image(
    std::span<const std::uint8_t> bytes, image::CompressedFormatSupport supported, bool is_srgb);

// The bytes of the data `ktx2_buffer_to_image` makes of `bytes`, from the header and level index
// alone (nothing is decompressed): every level's texel blocks over its layers, faces and depth
// slices, in the format the read ends in (RGB texels counted as the four bytes they expand to).
// The errors of a header, scheme or format the read refuses are that read's; a size past 64 bits
// is `InvalidData`.
[[nodiscard]] platform::base::Expected<std::uint64_t, image::TextureError> ktx2_decoded_byte_count(
    std::span<const std::uint8_t> bytes);

}  // namespace kelvra_image::ktx2
