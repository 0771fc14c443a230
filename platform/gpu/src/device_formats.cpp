/*
 * Decides whether a texture format can be a colour target on a device at a given sample count,
 * answering false for a null device or depth-stencil format.
 */
#include "platform/gpu/device_formats.hpp"

namespace platform::gpu {

bool is_color_target_format(const Device& device, TextureFormat format, std::uint32_t samples) {
  if (device.state() == nullptr || is_depth_stencil_format(format) || !target_pixel_byte_cost(format)) return false;
  const TextureFormatFeatures features = device.format_features(format);
  return contains(features.allowed_usages, TextureUsages::RENDER_ATTACHMENT) &&
         features.sample_count_supported(samples);
}

}  // namespace platform::gpu
