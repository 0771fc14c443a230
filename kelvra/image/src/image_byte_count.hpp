#pragma once

// The byte count of a filled image, kept apart so that its overflow rule can be tested without
// allocating the bytes.

#include <platform/gpu/descriptors.hpp>

#include <cstdint>
#include <optional>

namespace kelvra_image::image::image_detail {

// width × height × depth-or-layers × pixel_size in 64 bits; none when the product does not fit
// or is more than a byte list can hold.
[[nodiscard]] std::optional<std::uint64_t> fill_byte_count(const platform::gpu::Extent3d& size,
                                                           std::uint32_t pixel_size) noexcept;

}  // namespace kelvra_image::image::image_detail
