#include "platform/gpu/device_formats.hpp"

#include "core.hpp"

namespace platform::gpu {

TextureFormatFeatures device_format_features(const Device& device, TextureFormat format) {
  if (device.state() == nullptr) return {};
  return detail::format_features(*device.state(), format);
}

bool is_color_target_format(const Device& device, TextureFormat format, std::uint32_t samples) {
  if (device.state() == nullptr || is_depth_stencil_format(format) || !target_pixel_byte_cost(format)) return false;
  if (!device.features().contains(required_features(format))) return false;
  const TextureFormatFeatures features = detail::format_features(*device.state(), format);
  return contains(features.allowed_usages, TextureUsages::RENDER_ATTACHMENT) &&
         features.sample_count_supported(samples);
}

}  // namespace platform::gpu
