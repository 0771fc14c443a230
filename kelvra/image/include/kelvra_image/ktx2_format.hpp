#pragma once

// The KTX2 format mapping, module kelvra_image::ktx2: a container's Vulkan format number, or the
// basic block of its data-format descriptor, becomes a GPU texture format, or an error saying the
// format is refused or must be transcoded first. Where a format has a linear and an sRGB form,
// `is_srgb` (the caller's choice) decides; what the file itself declares is not consulted.
// Pure functions; any thread.

#include "kelvra_image/image.hpp"

#include <platform/base/expected.hpp>
#include <platform/gpu/format.hpp>
#include <platform/ktx2/ktx2.hpp>

#include <cstdint>
#include <span>

namespace kelvra_image::ktx2 {

// The class of one descriptor sample.
enum class SampleDataType : std::uint8_t { Unorm, UnormSrgb, Snorm, Float, Uint, Sint };

// The texture format of a non-zero Vulkan format number. Numbers without a texture format give
// `UnsupportedTextureFormat` with the format's name ("R4G4_UNORM_PACK8", or "Format(185)" for a
// number without a name); a few need transcoding and give `FormatRequiresTranscodingError`.
[[nodiscard]] platform::base::Expected<platform::gpu::TextureFormat, image::TextureError>
ktx2_format_to_texture_format(std::uint32_t vk_format, bool is_srgb);

// Classifies a sample by its channel qualifiers (and `upper` for signed floats). The exponent
// qualifier is refused.
[[nodiscard]] platform::base::Expected<SampleDataType, image::TextureError> sample_information_to_data_type(
    const platform::ktx2::SampleInformation& sample, bool is_srgb);

// The texture format described by a basic data-format descriptor block and its samples (in file
// order; `block.samples` is not read).
[[nodiscard]] platform::base::Expected<platform::gpu::TextureFormat, image::TextureError>
ktx2_dfd_header_to_texture_format(const platform::ktx2::BasicDataFormatDescriptor& block,
                                  std::span<const platform::ktx2::SampleInformation> samples, bool is_srgb);

}  // namespace kelvra_image::ktx2
