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

}  // namespace kelvra_image::ktx2
